#pragma once
#include "platform/types.h"

// One argument of a message text format, with the type it was given as, so
// that a format from outside (a language module) is used only with the
// arguments its conversion letters name.
struct MessageArg {
    enum Kind { Int, Unsigned, Double, WideText, NarrowText, Pointer };
    Kind kind;
    union {
        int i;
        unsigned u;
        double d;
        const WCHAR* ws;
        const char* s;
        const void* p;
    };
    MessageArg(int v) : kind(Int), i(v) {}
    MessageArg(long v) : kind(Int), i(static_cast<int>(v)) {}
    MessageArg(unsigned v) : kind(Unsigned), u(v) {}
    MessageArg(unsigned long v) : kind(Unsigned), u(static_cast<unsigned>(v)) {}
    MessageArg(double v) : kind(Double), d(v) {}
    MessageArg(const WCHAR* v) : kind(WideText), ws(v) {}
    MessageArg(WCHAR* v) : kind(WideText), ws(v) {}
    MessageArg(const char* v) : kind(NarrowText), s(v) {}
    MessageArg(const void* v) : kind(Pointer), p(v) {}
};

// Formats with the printf letters of the device (%s wide text, %hs and %S
// narrow text, %c a character, %d %i %u %x %X %o integers, %e %f %g floats,
// %p, %%, flags, width and precision, * taking an Int). Writes at most
// capacity - 1 characters (cut texts stay terminated). 0 when the format
// names other arguments than those given (count, type, %n), and then out is empty.
BOOL FormatMessageText(WCHAR* out, int capacity, const WCHAR* format, const MessageArg* args, int count);
