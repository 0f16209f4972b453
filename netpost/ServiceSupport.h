#pragma once
// Small pieces the eight services share: their host settings, progress
// steps, copying results into the caller's buffers, XML escaping of the
// texts they put into documents, and the readers of the parts of answers
// that are not elements (quoted attribute values, form-encoded replies).

#include <string>

#include "netpost/NetPostTypes.h"

// The host a service talks to: the library setting "name", else the default.
void ServiceHost(const WCHAR* settingName, const WCHAR* defaultHost, WCHAR* buffer, int capacity);

// One login step: BeginProgress(code, percent, 100, 100); false to cancel.
bool ProgressStep(int code, DWORD percent);

// The text (null counts as empty) copied into out when it is shorter than
// capacity: 1; -10 when it does not fit (out then stays untouched).
int CopyResult(const WCHAR* text, WCHAR* out, int capacity);

// The text before its last "." (the whole text without one).
std::u16string WithoutExtension(const WCHAR* fileName);

// A count as "%u" reads it: leading white space, then decimal digits (0
// when there are none; a count beyond 32 bits stops at 0xFFFFFFFF).
DWORD ReadCount(const WCHAR* text);

// The text percent-encoded (empty when it cannot be), so that it stays one
// value of a query.
std::u16string PercentEncoded(const WCHAR* text);

// "&", "<", ">", and both quotes as character references, so that a user's
// text stays a text inside an XML document.
std::u16string XmlEscape(const WCHAR* text);

// The text after the first "key" up to the next stop character, or to the
// end of the answer when stopRequired is false. At most maxLength
// characters are kept (longer: false). false when the key or a required
// stop is missing.
bool TextAfter(const WCHAR* answer, const WCHAR* key, WCHAR stop, bool stopRequired, size_t maxLength,
               std::u16string* out);
// The text between the double quotes after the first "name=" + quote
// (code="1001" gives 1001); false when missing or unterminated.
bool QuotedValue(const WCHAR* answer, const WCHAR* name, size_t maxLength, std::u16string* out);
// The answer carries stat="fail" (the status of the picture hosts' REST replies).
bool HasFailStatus(const WCHAR* answer);
// For an answer with stat="fail": the last-error text becomes "Server error"
// with its code="..." and, after a line break, its msg="..."; the code goes
// to *code. false (nothing done) for any other answer.
bool ReportFailStatus(const WCHAR* answer, std::u16string* code);
