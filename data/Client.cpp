#include "data/Client.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "rtl/Shutdown.h"

namespace data::fb {

using namespace Firebird;

namespace {

// How long the client's shutdown may take to close what is left.
constexpr unsigned kShutdownTimeoutMs = 2000;

struct Enrolled {
  std::mutex mutex;
  std::vector<IAttachment*> attachments;
};

// Never destroyed: attachments may leave from threads that outlive static destruction.
Enrolled& Attachments() {
  static auto* enrolled = new Enrolled;
  return *enrolled;
}

// A statement running on an attachment fails at once with "operation was cancelled"; an idle
// attachment is left as it is.
void CancelAll() {
  Enrolled& e = Attachments();
  std::lock_guard lock(e.mutex);
  for (IAttachment* attachment : e.attachments) {
    Owned<IStatus> status(Master()->getStatus());
    CheckStatusWrapper wrapper(status.get());
    attachment->cancelOperation(&wrapper, fb_cancel_raise);
  }
}

void ShutDownClient() {
  fb_shutdown(kShutdownTimeoutMs, fb_shutrsn_app_stopped);
}

}  // namespace

IMaster* Master() {
  // The one process-wide object of the layer; the client creates it once.
  static IMaster* const master = [] {
    IMaster* created = fb_get_master_interface();
    rtl::RegisterShutdown(&CancelAll, &ShutDownClient);
    return created;
  }();
  return master;
}

void Enrol(IAttachment* attachment) {
  Enrolled& e = Attachments();
  std::lock_guard lock(e.mutex);
  e.attachments.push_back(attachment);
}

void Leave(IAttachment* attachment) {
  Enrolled& e = Attachments();
  std::lock_guard lock(e.mutex);
  std::erase(e.attachments, attachment);
}

IUtil* Util() {
  return Master()->getUtilInterface();
}

namespace {

// Walks the (kind, value...) pairs of a status vector and calls `f` with every error code.
template <class F>
bool AnyCode(IStatus* status, F&& f) {
  const intptr_t* v = status->getErrors();
  while (v && *v != isc_arg_end) {
    const intptr_t kind = v[0];
    if (kind == isc_arg_gds && f(static_cast<std::int64_t>(v[1]))) return true;
    v += kind == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

// The first error code of a status vector (0 when it holds none).
std::int64_t FirstCode(IStatus* status) {
  std::int64_t first = 0;
  AnyCode(status, [&](std::int64_t code) {
    first = code;
    return true;
  });
  return first;
}

// The client's own text; values the server quotes are in the attachment's character set.
std::string FormatStatus(IStatus* status) {
  std::array<char, 4096> buffer{};
  const unsigned length = Util()->formatStatus(buffer.data(), buffer.size(), status);
  std::string text(buffer.data(), std::min<std::size_t>(length, buffer.size()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

EFDException Error(const FbException& e, const TextCodec* codec) {
  const std::string text = FormatStatus(e.getStatus());
  return EFDException(codec ? codec->ToUtf8(text) : text, FirstCode(e.getStatus()));
}

bool IsLostLink(IStatus* status) {
  return AnyCode(status, [](std::int64_t code) {
    switch (code) {
      case isc_network_error:
      case isc_net_connect_err:
      case isc_net_read_err:
      case isc_net_write_err:
      case isc_lost_db_connection:
      case isc_conn_lost:
      case isc_att_shutdown:
      case isc_shutdown:
        return true;
      default:
        return false;
    }
  });
}

Dpb::Dpb() : builder_(Util()->getXpbBuilder(status_.get(), IXpbBuilder::DPB, nullptr, 0)) {}

Dpb& Dpb::Add(unsigned char tag) {
  builder_->insertTag(status_.get(), tag);
  return *this;
}

Dpb& Dpb::Add(unsigned char tag, std::string_view value) {
  builder_->insertBytes(status_.get(), tag, value.data(), static_cast<unsigned>(value.size()));
  return *this;
}

Dpb& Dpb::Add(unsigned char tag, int value) {
  builder_->insertInt(status_.get(), tag, value);
  return *this;
}

unsigned Dpb::Length() {
  return builder_->getBufferLength(status_.get());
}

const unsigned char* Dpb::Buffer() {
  return builder_->getBuffer(status_.get());
}

namespace {

// The client reads a UTF-8 file name in the character set of the locale that is in force when it
// first needs one (and keeps that set): in the C locale only ASCII names pass. So the thread
// takes a UTF-8 locale while it attaches or creates.
class Utf8FileNames {
 public:
  Utf8FileNames() : previous_(uselocale(Utf8Locale())) {}
  ~Utf8FileNames() { uselocale(previous_); }
  Utf8FileNames(const Utf8FileNames&) = delete;
  Utf8FileNames& operator=(const Utf8FileNames&) = delete;

 private:
  // Null (uselocale then changes nothing) only where the system has no C.UTF-8.
  static locale_t Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
  }
  locale_t previous_;
};

template <class Open>
IAttachment* WithUtf8FileName(Dpb& dpb, Open&& open) {
  dpb.Add(isc_dpb_utf8_filename);
  const Utf8FileNames names;
  Ref<IProvider> provider(Master()->getDispatcher());
  return open(provider.get());
}

}  // namespace

IAttachment* AttachDatabase(ThrowStatusWrapper* status, const std::string& target, Dpb& dpb) {
  return WithUtf8FileName(dpb, [&](IProvider* provider) {
    return provider->attachDatabase(status, target.c_str(), dpb.Length(), dpb.Buffer());
  });
}

IAttachment* CreateDatabase(ThrowStatusWrapper* status, const std::string& target, Dpb& dpb) {
  return WithUtf8FileName(dpb, [&](IProvider* provider) {
    return provider->createDatabase(status, target.c_str(), dpb.Length(), dpb.Buffer());
  });
}

std::string AttachString(std::string_view server, std::string_view port, std::string_view path) {
  std::string s;
  if (!server.empty()) {
    s.append(server);
    if (!port.empty()) s.append("/").append(port);
    s.append(":");
  }
  s.append(path);
  return s;
}

}  // namespace data::fb
