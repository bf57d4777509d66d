#pragma once
// Text answers in their gzip form, for the browsers that ask for it.
#include "web/Request.h"

namespace web {

// Whether `response` goes in its gzip form: a text type the browser accepts gzip for
// (Accept-Encoding), and a body long enough to gain by it. A compressible type varies with
// Accept-Encoding whatever the choice; the gzip form gets a tag of its own (web/Caching.h).
bool ChooseGzip(const Request& request, Response& response);
// Compresses the body of an answer ChooseGzip chose. A body that gzip does not make smaller goes
// plain, under the gzip form's tag: the same bytes every time, so the tag still names one body.
void Compress(Response& response);

}  // namespace web
