# For scripts/bench: the settings file of a list of pages for ZEB and the
# same list for urlwatch. Arguments: the directory, the number of pages,
# a Python expression that gives the URL of page i, and optionally ZEB's
# FETCH_AHEAD (none without it: ZEB's own default).
# With --orders DIRECTORY PORT instead: 64 order files for httpget.exe
# --orders, for the pages of the nginx at PORT, and their list.
import sys

if sys.argv[1] == "--orders":
    directory, port = sys.argv[2], sys.argv[3]
    with open(directory + "/list", "w") as listing:
        for n in range(64):
            with open("%s/req%d" % (directory, n), "w") as f:
                f.write("If-Modified-Since: dmy\r\n")
            with open("%s/order%d" % (directory, n), "w") as f:
                f.write("URI: http://127.0.0.1:%s/p%d.htm\r\nRequest-Header: %s/req%d\r\n"
                        "Response-Header: %s/head%d\r\nResponse-Entity-Body: %s/body%d\r\n"
                        % (port, n, directory, n, directory, n, directory, n))
            listing.write("@%s/order%d\n" % (directory, n))
    sys.exit(0)

root, pages, url_of = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fetch_ahead = int(sys.argv[4]) if len(sys.argv) > 4 else None
urls = [eval(url_of, {"i": i}) for i in range(pages)]
with open(root + "/NET/ZEB.INI", "wb") as f:
    f.write(b"SAVE_DIR = C:\\PAGES\r\nON_ERROR = CONTINUE\r\n")
    if fetch_ahead is not None:
        f.write(b"FETCH_AHEAD = %d\r\n" % fetch_ahead)
    for i, url in enumerate(urls):
        f.write(b"@Page %d\r\nURL = %s\r\nSAVE_FILE = P%d.HTM\r\n" % (i, url.encode(), i))
with open(root + "/urls.yaml", "w") as f:
    f.write("\n---\n".join("name: page %d\nurl: %s" % (i, url) for i, url in enumerate(urls)))
    f.write("\n")
