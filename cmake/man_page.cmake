# Fills a manual page template with the version and date.
#   cmake -DINPUT=... -DOUTPUT=... -DPROJECT_VERSION=... -P man_page.cmake
# The date honours SOURCE_DATE_EPOCH, so package builds are reproducible.
string(TIMESTAMP MAN_DATE "%Y-%m-%d" UTC)
configure_file(${INPUT} ${OUTPUT} @ONLY)
