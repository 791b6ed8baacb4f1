"""Where the add-on's operations write their results, under plain python3 (no Blender needed)."""
import os
import tempfile
import unittest

from ops.common import OpError, output_path


class OutputPathTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.job_dir = os.path.join(self.folder.name, "jobs", "decimate_1")

    def tearDown(self):
        self.folder.cleanup()

    def test_the_stem_stays_in_the_output_folder(self):
        cases = [
            ("default stem", {}, "Rock_decimated", os.path.join(self.job_dir, "Rock_decimated.fbx")),
            ("agent's stem with dots", {"name": "rock.v2"}, "Rock_decimated", os.path.join(self.job_dir, "rock.v2.fbx")),
            ("a group named with a slash", {}, "kit/door", os.path.join(self.job_dir, "kit_door.fbx")),
        ]
        for label, params, stem, expected in cases:
            with self.subTest(label):
                self.assertEqual(output_path(params, self.job_dir, stem, "fbx"), expected)

    def test_a_stem_with_a_folder_or_drive_is_refused(self):
        for name in ("../../../../tmp/evil", "/tmp/evil", "sub\\evil", "C:evil", ".."):
            with self.subTest(name):
                with self.assertRaises(OpError):
                    output_path({"name": name}, self.job_dir, "Rock", "fbx")
        self.assertEqual(os.listdir(self.folder.name), [], "no folder made for a refused name")


if __name__ == "__main__":
    unittest.main()
