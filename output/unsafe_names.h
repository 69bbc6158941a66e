// Entry names that could write outside the Unzip-to folder or to a device.
// The self-extractor refuses them before anything is created, and mksfx
// refuses to pack them; both apply these rules to the name in UTF-8, as it
// is decoded from the archive or read from the file system.
#pragma once

// Whether the name component [start, end) is one Windows gives to a device
// in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, or COM or LPT with
// one digit or a superscript one, two or three; in any case, with any
// extension, and with trailing dots or blanks.
bool IsDeviceName(const char* start, const char* end);

// Whether the whole entry name (separators "/" or "\") could leave the
// folder or name a device: an absolute path, a drive, a server, a ".." or
// another component of only dots and blanks, a character Windows does not
// allow in a name, a device name in any component, or no name at all.
bool NameIsUnsafe(const char* name);
