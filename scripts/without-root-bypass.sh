#!/bin/bash
# without-root-bypass.sh COMMAND [ARG...]: runs COMMAND so that file
# permissions apply to it even when it runs as root, as they do to the people
# who use the tool: a read-only file cannot be opened for writing, a folder
# without read permission cannot be listed.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    exec setpriv --bounding-set=-dac_override,-dac_read_search,-fowner -- "$@"
fi
exec "$@"
