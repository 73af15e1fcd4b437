/*
 * Basic parameter sets start at the global default resolution; OVCreateImageParams uses the
 * installed factory when one is set, else a basic set.
 */
#include "bitmap/ImageParams.h"

#include "settings/GlobalSettings.h"

TOVBasicImageParams::TOVBasicImageParams()
    : dpiX_(OVGlobalSettings().DefaultDPIX()), dpiY_(OVGlobalSettings().DefaultDPIY()) {}

namespace {
TOVImageParamsFactory& Factory() {
  // A function-local static exists before its first use, even from other files' initialisers.
  static TOVImageParamsFactory factory;
  return factory;
}
}  // namespace

void OVSetImageParamsFactory(TOVImageParamsFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TOVImageParams> OVCreateImageParams() {
  if (Factory()) return Factory()();
  return std::make_unique<TOVBasicImageParams>();
}
