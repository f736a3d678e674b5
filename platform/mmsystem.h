// brindlex's own stand-in for <mmsystem.h> on Linux.
//
// Provides the multimedia timer calls the program uses: timeGetTime, the
// milliseconds of CLOCK_MONOTONIC truncated to 32 bits (so it wraps like the
// Windows counter), and timeBeginPeriod/timeEndPeriod, which have nothing to
// change here (Linux timed sleeps are already fine-grained) and return 0
// (TIMERR_NOERROR). Left out: everything else of the multimedia API.
#pragma once

#include <windows.h>

typedef UINT MMRESULT;

MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
DWORD WINAPI timeGetTime();
