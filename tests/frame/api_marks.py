"""The components whose member list (SRC_DIR/*/*.api) carries a line such as
"linux-only" or "windows-only": they exist in one build only."""
import glob
import os


def classes_marked(src_dir, mark):
    classes = set()
    for api in glob.glob(os.path.join(src_dir, "*", "*.api")):
        with open(api, encoding="utf-8") as f:
            if any(l.split("#", 1)[0].strip() == mark for l in f):
                classes.add(os.path.splitext(os.path.basename(api))[0])
    return classes
