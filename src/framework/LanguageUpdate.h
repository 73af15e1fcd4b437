// Components whose texts follow the library's message language implement this interface;
// changing the language walks the application's components and calls it on each.
#pragma once

class IOVLanguageUpdate {
 public:
  virtual ~IOVLanguageUpdate() = default;
  virtual void UpdateLanguage() = 0;
};
