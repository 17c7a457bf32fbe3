#pragma once
// Shows a list of 8-bit texts in a list control, refilling it only when the texts differ
// (a refill loses the control's selection and scroll position).
#include <QListWidget>
#include <string>
#include <vector>

#include "wd/platform/codepage.h"

namespace wd::monitor {

inline void ShowListItems(QListWidget* list, const std::vector<std::string>& texts) {
    QStringList items;
    for (const std::string& t : texts)
        items << platform::FromCodePage(t);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    if (items != shown) {
        list->clear();
        list->addItems(items);
    }
}

} // namespace wd::monitor
