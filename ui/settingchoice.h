#pragma once

#include <QComboBox>

// The settings dialogs show a unit's byte value as the combo item of the
// same index. A value without an item leaves no item current, so that OK
// cannot send a value the user never chose; no current item reads as 255.
namespace settingchoice {

constexpr unsigned char kNoChoice = 255;

inline void show(QComboBox *combo, unsigned char value)
{
    combo->setCurrentIndex(value < combo->count() ? int(value) : -1);
}

inline unsigned char chosen(const QComboBox *combo)
{
    const int index = combo->currentIndex();
    return index < 0 ? kNoChoice : static_cast<unsigned char>(index);
}

} // namespace settingchoice
