// The component-object basics the WIA interface set is written in: result codes, GUIDs,
// reference counting and the holder that keeps every reference balanced.
//
// Objects are reference counted as on the platform the interfaces come from: whoever receives an
// interface pointer through an out-parameter owns one reference and must release it. In C++ that
// is always done through WiaPtr: pass `ptr.Receive()` as the out-parameter and the holder releases
// the reference when it goes. Objects created by `new` start with one reference (MakeWia).
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <utility>

namespace wia {

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using PROPID = std::uint32_t;
// A window handle of the caller's platform layer (0 = none); dialogs are parented to it.
using HWND = std::uintptr_t;

// Result codes with the values of the published headers. S_FALSE is a success that says "no" or
// "stop" (an enumerator at its end, a cancelled dialog, a callback asking to end the transfer).
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr HRESULT WIA_ERROR_GENERAL_ERROR = static_cast<HRESULT>(0x80210001u);
inline constexpr HRESULT WIA_ERROR_PAPER_JAM = static_cast<HRESULT>(0x80210002u);
inline constexpr HRESULT WIA_ERROR_PAPER_EMPTY = static_cast<HRESULT>(0x80210003u);
inline constexpr HRESULT WIA_ERROR_PAPER_PROBLEM = static_cast<HRESULT>(0x80210004u);
inline constexpr HRESULT WIA_ERROR_OFFLINE = static_cast<HRESULT>(0x80210005u);
inline constexpr HRESULT WIA_ERROR_BUSY = static_cast<HRESULT>(0x80210006u);
inline constexpr HRESULT WIA_ERROR_WARMING_UP = static_cast<HRESULT>(0x80210007u);
inline constexpr HRESULT WIA_ERROR_USER_INTERVENTION = static_cast<HRESULT>(0x80210008u);
inline constexpr HRESULT WIA_ERROR_ITEM_DELETED = static_cast<HRESULT>(0x80210009u);
inline constexpr HRESULT WIA_ERROR_DEVICE_COMMUNICATION = static_cast<HRESULT>(0x8021000Au);
inline constexpr HRESULT WIA_ERROR_INVALID_COMMAND = static_cast<HRESULT>(0x8021000Bu);
inline constexpr HRESULT WIA_ERROR_INCORRECT_HARDWARE_SETTING = static_cast<HRESULT>(0x8021000Cu);
inline constexpr HRESULT WIA_ERROR_DEVICE_LOCKED = static_cast<HRESULT>(0x8021000Du);
inline constexpr HRESULT WIA_ERROR_EXCEPTION_IN_DRIVER = static_cast<HRESULT>(0x8021000Eu);
inline constexpr HRESULT WIA_ERROR_INVALID_DRIVER_RESPONSE = static_cast<HRESULT>(0x8021000Fu);
// Despite its name an error: the device list is empty (device selection dialog).
inline constexpr HRESULT WIA_S_NO_DEVICE_AVAILABLE = static_cast<HRESULT>(0x80210015u);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);
using CLSID = GUID;
using IID = GUID;

inline constexpr GUID GUID_NULL{};

// The base of every interface. The destructor is protected: objects die by Release only.
class IUnknown {
 public:
  static constexpr IID kIID{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  // On success *object holds one new reference to the interface named by iid; E_NOINTERFACE
  // (and *object = nullptr) when the object does not implement it.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Holds one reference to an interface and releases it when it goes.
template <typename T>
class WiaPtr {
 public:
  WiaPtr() = default;
  WiaPtr(std::nullptr_t) {}
  WiaPtr(const WiaPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  WiaPtr(WiaPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <typename U>
  WiaPtr(WiaPtr<U>&& other) noexcept : p_(other.Detach()) {}
  template <typename U>
  WiaPtr(const WiaPtr<U>& other) : p_(other.Get()) {
    if (p_ != nullptr) p_->AddRef();
  }
  WiaPtr& operator=(WiaPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~WiaPtr() { Reset(); }

  // Takes over a reference the caller already owns (no AddRef).
  static WiaPtr Adopt(T* p) {
    WiaPtr result;
    result.p_ = p;
    return result;
  }
  // Adds a reference of its own to a pointer somebody else keeps.
  static WiaPtr Share(T* p) {
    if (p != nullptr) p->AddRef();
    return Adopt(p);
  }

  // For out-parameters: releases what it holds and lets the callee store a new reference.
  T** Receive() {
    Reset();
    return &p_;
  }
  // Hands the reference to the caller (who must release it).
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const WiaPtr& a, const WiaPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// QueryInterface in one step: the interface To (named by its kIID) of `from`, or empty.
template <typename To, typename From>
WiaPtr<To> QueryAs(From* from) {
  WiaPtr<To> result;
  if (from != nullptr) {
    void* raw = nullptr;
    if (Succeeded(from->QueryInterface(To::kIID, &raw))) result = WiaPtr<To>::Adopt(static_cast<To*>(raw));
  }
  return result;
}

// Reference counting for implementations: derive from WiaObject<Interface, More...> and
// implement QueryInterface (AnswerInterface covers the usual cases). Thread-safe counting,
// because the service may call back from another thread.
template <typename Interface, typename... More>
class WiaObject : public Interface, public More... {
 public:
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Answers IUnknown (as the first interface) and each listed interface; others give
  // E_NOINTERFACE.
  HRESULT AnswerInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIID || iid == Interface::kIID) *object = static_cast<Interface*>(this);
    else (void)((iid == More::kIID && (*object = static_cast<More*>(this)) != nullptr) || ...);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// A new object holding its first reference.
template <typename T, typename... Args>
WiaPtr<T> MakeWia(Args&&... args) {
  return WiaPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace wia
