#pragma once
// Command ids of the keyboard's keys, as the skin element names map to them.

#include "platform/types.h"

enum KeyCommand : UINT {
    // Keys that press a virtual key.
    kCmdEscape = 12000,
    kCmdInsert = 12001,
    kCmdPageUp = 12002,
    kCmdPageDown = 12003,
    kCmdHome = 12004,
    kCmdStart = 12009,
    kCmdContextMenu = 12010,
    kCmdEndData = 12011,
    kCmdSpeakerPhone = 12012,
    kCmdTFlip = 12013,
    kCmdLock = 12014,
    kCmdVoiceDial = 12015,
    kCmdLeft = 12020,
    kCmdRight = 12021,
    kCmdUp = 12022,
    kCmdDown = 12023,
    kCmdCopy = 12024,
    kCmdCut = 12025,
    kCmdPaste = 12026,
    kCmdSelectAll = 12027,
    kCmdUndo = 12028,
    kCmdRedo = 12029,
    kCmdShift = 12031,
    kCmdCtrl = 12032,
    kCmdAlt = 12033,
    kCmdCapsLock = 12034,
    kCmdSpace = 12036,
    kCmdBack = 12037,
    kCmdDel = 12038,
    kCmdReturn = 12039,
    kCmdTab = 12040,
    kCmdF1 = 12041,             // to F24, 12064
    // Keys that type texts.
    kCmdLetterA = 12066,        // to z, 12091
    kCmdDigit0 = 12092,         // to 9, 12101
    kCmdComma = 12102,
    kCmdDot = 12103,
    kCmdSymbol1 = 12104,        // to Symbol_31, 12134
    // Phrase keys FX_1 to FX_42.
    kCmdPhrase1 = 12170,
    kCmdPhrase42 = 12211,
    // Layout pages, numbered as their names are met.
    kCmdLayoutFirst = 12213,
    kCmdLayoutLast = 12233,
    kCmdSymbolSet = 12234,
    // The calculator.
    kCmdCalcDigit0 = 12236,     // to 9, 12245
    kCmdCalcDisplay = 12246,
    kCmdCalcWrite = 12247,
    kCmdCalcC = 12248,
    kCmdCalcCE = 12249,
    kCmdCalcMS = 12250,
    kCmdCalcMC = 12251,
    kCmdCalcBack = 12252,
    kCmdCalcMPlus = 12253,
    kCmdCalcMR = 12254,
    kCmdCalcMinus = 12255,
    kCmdCalcDivide = 12256,
    kCmdCalcPlus = 12257,
    kCmdCalcMultiply = 12258,
    kCmdCalcEqual = 12259,
    kCmdCalcSign = 12260,
    kCmdCalcDecimal = 12261,
    kCmdCalcPercentage = 12262,
    kCmdCalcSqrt = 12263,
    kCmdCalcInversion = 12264,
};

// The key table covers the ids from the first key to the symbol-set key.
inline constexpr UINT kFirstKeyCommand = 12000;
inline constexpr UINT kLastKeyCommand = 12234;
inline constexpr int kKeyCommandCount = kLastKeyCommand - kFirstKeyCommand + 1;   // 235
inline constexpr int kPhraseCount = 42;
