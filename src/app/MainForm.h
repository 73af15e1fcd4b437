// The program's main window. It holds no image logic of its own; the controls that reach the
// scanner and the image view are added to it as they are built.
#pragma once

#include "framework/Component.h"
#include "platform/Window.h"

#include <QWidget>

#include <string>

// Our web address, shown in the caption after "Scan Bench  - ".
inline constexpr const char* kScanBenchWebAddress = "www.scanbench.example";

class TForm1 : public QWidget, public TComponent {
 public:
  static constexpr int kClientWidth = 824;
  static constexpr int kClientHeight = 647;

  explicit TForm1(TComponent* owner);
  ~TForm1() override;

  static std::string Caption();  // "Scan Bench  - www.scanbench.example"
  // The form's platform window handle (0 while no event bridge is installed).
  platform::HWND Handle();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CentreOnScreen();

  bool fCentred = false;
};
