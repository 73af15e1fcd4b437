// The per-image parameter seam. The container keeps no resolution of its own; its own
// parameter set (when enabled) is created through a factory that the input/output layer
// installs, so the container never depends on that layer.
#pragma once

#include <functional>
#include <memory>

class TOVImageParams {
 public:
  virtual ~TOVImageParams() = default;
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
  virtual void SetDpiX(int value) = 0;
  virtual void SetDpiY(int value) = 0;
  // Copies every parameter from another set of the same kind.
  virtual void Assign(const TOVImageParams& source) = 0;
};

// Resolution only: what the container itself reads and writes. Used until the input/output
// layer installs its own factory.
class TOVBasicImageParams : public TOVImageParams {
 public:
  TOVBasicImageParams();
  int DpiX() const override { return dpiX_; }
  int DpiY() const override { return dpiY_; }
  void SetDpiX(int value) override { dpiX_ = value; }
  void SetDpiY(int value) override { dpiY_ = value; }
  void Assign(const TOVImageParams& source) override {
    dpiX_ = source.DpiX();
    dpiY_ = source.DpiY();
  }

 private:
  int dpiX_;
  int dpiY_;
};

using TOVImageParamsFactory = std::function<std::unique_ptr<TOVImageParams>()>;
// Installs the factory behind TOVBitmap::SetParamsEnabled(true); an empty one restores the default.
void OVSetImageParamsFactory(TOVImageParamsFactory factory);
std::unique_ptr<TOVImageParams> OVCreateImageParams();
