/*
 * Two overloads fill a list widget or a combo box with the same listing from the front-end,
 * replacing all earlier items.
 */
#include "acquire/SourceListWidgets.h"

#include "acquire/AcquireParams.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

void OVFillListWithSources(TOVAcquireParams& front, QListWidget& list, TOVAcquireApis apis, bool nameOnly) {
  // The listing is fetched before the widget is cleared, so if ListedSources throws, the old items
  // stay in place.
  const std::vector<std::string> entries = front.ListedSources(apis, nameOnly);
  list.clear();
  for (const std::string& entry : entries) list.addItem(QString::fromStdString(entry));
}

void OVFillListWithSources(TOVAcquireParams& front, QComboBox& box, TOVAcquireApis apis, bool nameOnly) {
  const std::vector<std::string> entries = front.ListedSources(apis, nameOnly);
  box.clear();
  for (const std::string& entry : entries) box.addItem(QString::fromStdString(entry));
}
