// The resource table of the program, generated at build time from the resource
// script; LoadStringA and LoadIconA read it.
#pragma once

// clang-format off
struct PlatformResourceString { unsigned id; const char* text; };   // text in CP932, zero-terminated
struct PlatformResourceIcon { unsigned id; const unsigned char* data; unsigned size; };  // the bytes of the .ico file of that icon group
extern const PlatformResourceString kPlatformResourceStrings[];
extern const unsigned kPlatformResourceStringCount;
extern const PlatformResourceIcon kPlatformResourceIcons[];
extern const unsigned kPlatformResourceIconCount;
// clang-format on
