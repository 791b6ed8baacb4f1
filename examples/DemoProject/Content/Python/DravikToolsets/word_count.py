@dravik_tool(
    name="word_count",
    description="Counts the words of a text, and how many of them are distinct (letter case ignored).",
    params={"text": {"type": "string", "required": True, "description": "The text to count."}},
)
def word_count(params):
    words = params["text"].split()
    return {"words": len(words), "distinct": len({word.lower() for word in words})}
