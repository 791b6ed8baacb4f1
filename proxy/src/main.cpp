// dravik_proxy: the stdio MCP relay between an MCP client and the Unreal Editor.
#include "src/message_loop.h"
#include "src/source_hash.h"

int main(int argc, char** argv) {
    // The marker stays one contiguous string in the binary so that tools can find the build's hash.
    static const char marker[] = "DRAVIK_PROXY_SOURCE_HASH=" DRAVIK_PROXY_SOURCE_HASH;
    return dravik_proxy::run_proxy(argc, argv, marker + sizeof("DRAVIK_PROXY_SOURCE_HASH=") - 1);
}
