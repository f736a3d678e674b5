// The resource table of the program, generated at build time from the resource
// script; LoadStringA, LoadIconA and the menu bar read it.
#pragma once

// clang-format off
struct PlatformResourceString { unsigned id; const char* text; };   // text in CP932, zero-terminated
struct PlatformResourceMenuEntry { unsigned menu; unsigned depth; unsigned command; const char* text; };  // depth 0: a pop-up of the bar; 1: an item (command) of the pop-up before it; text in CP932 with & before the mnemonic
struct PlatformResourceIcon { unsigned id; const unsigned char* data; unsigned size; };  // the bytes of the .ico file of that icon group
extern const PlatformResourceString kPlatformResourceStrings[];
extern const unsigned kPlatformResourceStringCount;
extern const PlatformResourceMenuEntry kPlatformResourceMenuEntries[];
extern const unsigned kPlatformResourceMenuEntryCount;
extern const PlatformResourceIcon kPlatformResourceIcons[];
extern const unsigned kPlatformResourceIconCount;
// clang-format on
