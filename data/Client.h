#pragma once
// The layer's thin base over the Firebird client's OO API: the master interface, owning handles
// and the conversion of client errors into EFDException. Used by the layer itself and by tools
// that need a bare attachment (test fixtures, benchmarks).
#include <firebird/Interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "data/Codec.h"
#include "data/FireDAC.h"

namespace data::fb {

using Firebird::FbException;
using Firebird::ThrowStatusWrapper;

// The client's master interface. Its first use registers the layer for the process's stop
// (rtl/Shutdown.h): running statements are cancelled, then the client is shut down.
Firebird::IMaster* Master();
Firebird::IUtil* Util();

// An owned reference-counted interface (attachment, transaction, statement, cursor, blob...).
// Closing calls (commit, rollback, close, free, detach) release the interface when they succeed:
// run them through Finish, which then forgets the pointer instead of releasing it again.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Ref() { Reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void Reset(T* p = nullptr) {
    if (p_) p_->release();
    p_ = p;
  }
  // `close(T*)` is a closing call; on success the client has released the interface. On a
  // failure the exception leaves with the reference still owned (Reset drops it).
  template <class Close>
  void Finish(Close&& close) {
    close(p_);
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

struct Disposer {
  void operator()(Firebird::IDisposable* p) const { p->dispose(); }
};
template <class T>
using Owned = std::unique_ptr<T, Disposer>;

// A status object of our own and the wrapper that turns a failed call into FbException.
class Status {
 public:
  Status() : status_(Master()->getStatus()), wrapper_(status_.get()) {}
  ThrowStatusWrapper* get() { return &wrapper_; }

 private:
  Owned<Firebird::IStatus> status_;
  ThrowStatusWrapper wrapper_;
};

// The layer's error for a failed call: the client's text (decoded with `codec` when given) and
// the first code.
EFDException Error(const FbException& e, const TextCodec* codec = nullptr);
// True when the status reports a broken link to the server rather than a failed request.
bool IsLostLink(Firebird::IStatus* status);

// The layer's attachments, for the stop, which cancels what runs on them from its own thread. An
// attachment is enrolled once made and leaves before it is detached or released.
void Enrol(Firebird::IAttachment* attachment);
void Leave(Firebird::IAttachment* attachment);

// A database parameter block built from tags.
class Dpb {
 public:
  Dpb();
  Dpb& Add(unsigned char tag);  // a tag without a value
  Dpb& Add(unsigned char tag, std::string_view value);
  Dpb& Add(unsigned char tag, int value);
  unsigned Length();
  const unsigned char* Buffer();

 private:
  Status status_;
  Owned<Firebird::IXpbBuilder> builder_;
};

// Attaches to, or creates, the database `target` (AttachString) with `dpb`, whose strings, like
// the target, are UTF-8: the call adds isc_dpb_utf8_filename to say so.
Firebird::IAttachment* AttachDatabase(ThrowStatusWrapper* status, const std::string& target,
                                      Dpb& dpb);
Firebird::IAttachment* CreateDatabase(ThrowStatusWrapper* status, const std::string& target,
                                      Dpb& dpb);

// The attach string for the client: "<server>/<port>:<path>", "<server>:<path>" without a port,
// the bare path without a server.
std::string AttachString(std::string_view server, std::string_view port, std::string_view path);

}  // namespace data::fb
