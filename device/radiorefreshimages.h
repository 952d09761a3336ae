#pragma once

#include <QByteArray>

// The radio bootloader refresh images the build embeds (see
// cmake/RadioRefreshImages.cmake); empty when it carries none.
namespace RadioRefreshImages {

// bootloaderRefreshImageRx for side 2 (RX), else bootloaderRefreshImageTx.
QByteArray image(int side);

// Tests only: images of the embedded form in place of the built-in ones;
// two empty arrays restore them.
void setForTest(const QByteArray &rx, const QByteArray &tx);

} // namespace RadioRefreshImages
