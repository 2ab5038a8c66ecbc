/* No target macro files of the runtime library's own on i686-w64-mingw32. */
