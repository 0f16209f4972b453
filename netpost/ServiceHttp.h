#pragma once
// The one HTTP layer of every service: a ServiceRequest becomes a header
// block and a body of one of seven formats, the picture file is streamed
// behind the body with progress reports, and the whole answer comes back as
// one wide text (valid until the next request reads its answer).

#include <string>

#include "netpost/NetPostTypes.h"

class PhotostoreInterface;

// Answers longer than this are refused as hostile.
constexpr DWORD kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr DWORD kTransferPiece = 32768;

// Sets up the module's connection (its cellular question goes to the
// progress callback as code 12000).
void InitGlobalConnection();
// Frees the response buffer, the body and the header block.
void FreeResponseBuffers();
// The progress callback and context of the whole library.
void SetServiceProgress(ProgressCallback callback, void* context);

// Sends the request: 1 with the answer through *response; -4 with the
// connection error in the last-error text when no answer came.
int CallService(PhotostoreInterface* object, const WCHAR** response, ServiceRequest request);
// Two attempts; the answer (the module's response buffer) or null. *length
// gets its length in characters with the terminator.
const WCHAR* SendServiceRequest(const ServiceRequest& request, DWORD* length = nullptr);
// Whether the last request ended because the progress callback said stop
// (its answer is then null and the result is a cancel, not a connection error).
bool LastRequestCancelled();

// The header block, the body before the file and the tail after it (UTF-8).
bool BuildRequestBody(const ServiceRequest& request, std::string* headers, std::string* body, std::string* tail);
// "GET", "POST", "PUT" or "DELETE" for a request's method (other values: GET).
const char* MethodVerb(DWORD method);
// The MIME type for a file name's extension, or null.
const char* ContentTypeForFile(const WCHAR* fileName);
// The multipart boundary, made once.
const char* MakeBoundary();

int BeginProgress(int code, DWORD start, DWORD end, DWORD extra);
int StepProgress(DWORD done, DWORD total, int code);

// Shows the address in the caller's browser pane (progress code 1) or in
// the system's handler.
int OpenUrlInBrowser(const WCHAR* address, bool systemBrowser);
