# Script mode: lists the built web interface (DIST) and the shell's bridge script in a GResource
# description (OUT). Pages live under /tessra/web, the bridge script under /tessra/shell.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/tessra/web\">\n")
foreach(f ${files})
    string(APPEND xml "    <file>${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/tessra/shell\">\n    <file>bridge_core.js</file>\n  </gresource>\n</gresources>\n")
file(WRITE ${OUT}.tmp "${xml}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
