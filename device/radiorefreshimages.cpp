/*
 * Returns a copy of a built-in image, or of a replacement set under the mutex.
 */
#include "device/radiorefreshimages.h"

#include <QMutex>

extern const char bootloaderRefreshImageRx[];
extern const char bootloaderRefreshImageTx[];

namespace {

constexpr int kRxSide = 2;

QMutex g_mutex;
QByteArray g_rx;
QByteArray g_tx;
bool g_replaced = false;

} // namespace

namespace RadioRefreshImages {

QByteArray image(int side)
{
    {
        QMutexLocker l(&g_mutex);
        if (g_replaced)
            return side == kRxSide ? g_rx : g_tx;
    }
    // The array is read as a C string, so the copy ends at its first zero byte.
    return QByteArray(side == kRxSide ? bootloaderRefreshImageRx : bootloaderRefreshImageTx);
}

void setForTest(const QByteArray &rx, const QByteArray &tx)
{
    QMutexLocker l(&g_mutex);
    g_rx = rx;
    g_tx = tx;
    // One non-empty array replaces both sides.
    g_replaced = !rx.isEmpty() || !tx.isEmpty();
}

} // namespace RadioRefreshImages
