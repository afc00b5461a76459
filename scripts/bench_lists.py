# For scripts/bench: the settings file of a list of pages for ZEB and the
# same list for urlwatch. Arguments: the directory, the number of pages,
# a Python expression that gives the URL of page i, and optionally ZEB's
# FETCH_AHEAD (16 without it).
import sys

root, pages, url_of = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fetch_ahead = int(sys.argv[4]) if len(sys.argv) > 4 else 16
urls = [eval(url_of, {"i": i}) for i in range(pages)]
with open(root + "/NET/ZEB.INI", "wb") as f:
    f.write(b"SAVE_DIR = C:\\PAGES\r\nON_ERROR = CONTINUE\r\nFETCH_AHEAD = %d\r\n" % fetch_ahead)
    for i, url in enumerate(urls):
        f.write(b"@Page %d\r\nURL = %s\r\nSAVE_FILE = P%d.HTM\r\n" % (i, url.encode(), i))
with open(root + "/urls.yaml", "w") as f:
    f.write("\n---\n".join("name: page %d\nurl: %s" % (i, url) for i, url in enumerate(urls)))
    f.write("\n")
