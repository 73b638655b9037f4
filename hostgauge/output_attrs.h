// Extended attributes (access control lists among them) of an old header
// given to the new file that replaces it. One source file for each kind of
// host: output_attrs_linux.cpp, output_attrs_none.cpp.
#pragma once

// Gives the file open on fd exactly the extended attributes of the old
// file, name in the directory open on dir (not following a final link): the
// same names with the same values, and no other. False when that cannot be
// done completely or cannot be known to be done: the header is then written
// in place.
bool copy_attrs(int dir, const char* name, int fd) noexcept;
