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

// Status line and headers of a response; sent once, before any WriteClient.
typedef struct HSE_SEND_HEADER_EX_INFO {
  const char* pszStatus;  // "200 OK"
  const char* pszHeader;  // "Name: value\r\n" lines
  uint32_t cchStatus;
  uint32_t cchHeader;
  int fKeepConn;
} HSE_SEND_HEADER_EX_INFO;

typedef void* HCONN;

typedef struct EXTENSION_CONTROL_BLOCK EXTENSION_CONTROL_BLOCK;
struct EXTENSION_CONTROL_BLOCK {
  uint32_t cbSize;
  uint32_t dwVersion;
  HCONN ConnID;
  uint32_t dwHttpStatusCode;
  const char* lpszMethod;       // "GET", "POST", ...
  const char* lpszQueryString;  // without '?'; "" when none
  const char* lpszPathInfo;     // request path, percent-decoded, always beginning with '/'
  const char* lpszContentType;  // "" when none
  uint32_t cbTotalBytes;        // Content-Length
  uint32_t cbAvailable;         // bytes already in lpbData
  const uint8_t* lpbData;       // the request body read so far (the host reads bodies whole)
  // Server variables: "HTTP_<HEADER_NAME>" (upper case, '-' as '_'), "REMOTE_ADDR", "SERVER_PORT",
  // "REQUEST_METHOD", "PATH_INFO", "QUERY_STRING". Copies into buffer with a trailing NUL and sets
  // *size to the bytes written including it; returns 0 when unknown or when the buffer is too small
  // (then *size is the size needed).
  int (*GetServerVariable)(HCONN hConn, const char* name, void* buffer, uint32_t* size);
  // Appends *bytes bytes of the response body. Returns 0 on failure.
  int (*WriteClient)(HCONN hConn, const void* buffer, uint32_t* bytes, uint32_t reserved);
  // Reads more of the body; with whole bodies in lpbData it always reports 0 bytes read.
  int (*ReadClient)(HCONN hConn, void* buffer, uint32_t* size);
  // HSE_REQ_SEND_RESPONSE_HEADER_EX with a HSE_SEND_HEADER_EX_INFO* in buffer. Returns 0 on failure.
  int (*ServerSupportFunction)(HCONN hConn, uint32_t request, void* buffer, uint32_t* size,
                               uint32_t* data_type);
};

typedef int (*PFN_GetExtensionVersion)(HSE_VERSION_INFO* pVer);
typedef uint32_t (*PFN_HttpExtensionProc)(EXTENSION_CONTROL_BLOCK* pECB);
typedef int (*PFN_TerminateExtension)(uint32_t dwFlags);

#ifdef __cplusplus
}
#endif
