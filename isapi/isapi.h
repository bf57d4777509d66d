#pragma once
// The boundary between the web server and an extension library: plain C, no C++ type crosses it.
// Modelled on the ISAPI extension interface, with our own definitions.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HSE_VERSION_MAJOR 2
#define HSE_VERSION_MINOR 0
#define HSE_MAX_EXT_DLL_NAME_LEN 256

#define HSE_STATUS_SUCCESS 1
#define HSE_STATUS_ERROR 4

#define HSE_TERM_MUST_UNLOAD 1

// ServerSupportFunction requests.
#define HSE_REQ_SEND_RESPONSE_HEADER_EX 1016

typedef struct HSE_VERSION_INFO {
  uint32_t dwExtensionVersion;  // (major << 16) | minor
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
} HSE_VERSION_INFO;

// Status line and headers of a response; sent once, before any WriteClient. The status is
// "NNN reason" (or "NNN") with NNN from 200 to 599; a NULL status means "200 OK". The header
// block is "Name: value" lines ending in CRLF (or LF); blank lines are skipped. A length of 0
// means the text ends at its NUL. Content-Length and Transfer-Encoding are the host's business
// and are left out of the answer.
typedef struct HSE_SEND_HEADER_EX_INFO {
  const char* pszStatus;  // "200 OK"
  const char* pszHeader;  // "Name: value\r\n" lines
  uint32_t cchStatus;
  uint32_t cchHeader;
  int fKeepConn;
} HSE_SEND_HEADER_EX_INFO;

typedef void* HCONN;

// One request. The host reads the whole request before the call and sends the whole answer after
// HttpExtensionProc returns; the block, its strings and ConnID are valid only during that call.
// HSE_STATUS_ERROR (or any result but HSE_STATUS_SUCCESS) before the headers were sent answers
// 500; after them, what was written is sent as it is.
typedef struct EXTENSION_CONTROL_BLOCK EXTENSION_CONTROL_BLOCK;
struct EXTENSION_CONTROL_BLOCK {
  uint32_t cbSize;
  uint32_t dwVersion;
  HCONN ConnID;
  uint32_t dwHttpStatusCode;    // 200 on entry; the host takes the status from the header call
  const char* lpszMethod;       // "GET", "POST", ...
  const char* lpszQueryString;  // without '?'; "" when none
  const char* lpszPathInfo;     // request path, percent-decoded, always beginning with '/'
  const char* lpszContentType;  // "" when none
  uint32_t cbTotalBytes;        // size of the body (a chunked body is counted once read)
  uint32_t cbAvailable;         // bytes already in lpbData
  const uint8_t* lpbData;       // the request body read so far (the host reads bodies whole)
  // Server variables: "HTTP_<HEADER_NAME>" (upper case, '-' as '_'; a header sent twice reads as
  // one list joined by ", ", cookies by "; "), "ALL_HTTP" ("HTTP_NAME:value\n" per header),
  // "REMOTE_ADDR", "SERVER_PORT", "SERVER_PROTOCOL", "REQUEST_METHOD", "PATH_INFO",
  // "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH". Copies the value into buffer with a trailing
  // NUL, sets *size to the bytes written including it and returns 1. Returns 0 with *size set to
  // the size needed when buffer is NULL or too small, and 0 with *size = 0 for an unknown name or
  // a header that was not sent.
  int (*GetServerVariable)(HCONN hConn, const char* name, void* buffer, uint32_t* size);
  // Appends *bytes bytes to the response body. Returns 0 on failure.
  int (*WriteClient)(HCONN hConn, const void* buffer, uint32_t* bytes, uint32_t reserved);
  // Reads more of the body; with whole bodies in lpbData it always reports 0 bytes read.
  int (*ReadClient)(HCONN hConn, void* buffer, uint32_t* size);
  // HSE_REQ_SEND_RESPONSE_HEADER_EX with a HSE_SEND_HEADER_EX_INFO* in buffer; size and
  // data_type are unused. Returns 0 for another request, a malformed status or header block, a
  // second call, or a call after WriteClient; nothing is sent then.
  int (*ServerSupportFunction)(HCONN hConn, uint32_t request, void* buffer, uint32_t* size,
                               uint32_t* data_type);
};

typedef int (*PFN_GetExtensionVersion)(HSE_VERSION_INFO* pVer);
typedef uint32_t (*PFN_HttpExtensionProc)(EXTENSION_CONTROL_BLOCK* pECB);
// Called once when the web server stops, possibly while requests are still inside
// HttpExtensionProc: the extension refuses new work, ends what waits and what runs, and frees what
// it holds. It returns 1 when nothing of it runs any more, 0 when work it could not end is still
// running on some thread (the web server must then neither unload the library nor wait for it).
typedef int (*PFN_TerminateExtension)(uint32_t dwFlags);

#ifdef __cplusplus
}
#endif
