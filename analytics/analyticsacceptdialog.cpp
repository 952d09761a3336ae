#include "analytics/analyticsacceptdialog.h"

#include "analytics/googleanalytics.h"
#include "ui_analyticsacceptdialog.h"

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

namespace {

constexpr const char *kEnableKey = "EnableAnalytics";

QString settingsText(const char *key, const char *fallback)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    const QString value = settings.value(QLatin1String(key)).toString().trimmed();
    settings.endGroup();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

analyticsacceptDialog::analyticsacceptDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::analyticsacceptDialog)
{
    ui->setupUi(this);
    ui->pairingWarningLabel_2->setText(
        QStringLiteral("<a href=\"%1\"><span style=\" text-decoration: underline; color:#66ffff;\">"
                       "About Diagnostics &amp; Privacy</span></a>")
            .arg(privacyUrl().toHtmlEscaped()));
}

analyticsacceptDialog::~analyticsacceptDialog()
{
    delete ui;
}

QString analyticsacceptDialog::privacyUrl() const
{
    return QStringLiteral("http://") + settingsText(kPrivacyHostKey, kDefaultPrivacyHost)
           + QStringLiteral("/pages/dosk-manager-privacy-policy");
}

void analyticsacceptDialog::analyticsSavePreference(bool &flag)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    settings.setValue(QLatin1String(kEnableKey), QString::number(flag ? 1 : 0));
    settings.endGroup();
}

bool analyticsacceptDialog::analyticsRetrievePreference(bool &flag)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    const bool present = settings.contains(QLatin1String(kEnableKey));
    if (present)
        flag = settings.value(QLatin1String(kEnableKey)).toBool();
    settings.endGroup();
    return present;
}

void analyticsacceptDialog::startUp(googleAnalytics *client)
{
    if (!analyticsRetrievePreference(enabled)) {
        // Window-modal but not run in a local event loop: start-up goes on.
        show();
        return;
    }
    if (enabled && client)
        client->sendCacheonAppLaunch();
}

void analyticsacceptDialog::on_analyticsapplyButton_clicked()
{
    enabled = ui->analyticscheckBox->isChecked();
    analyticsSavePreference(enabled);
    accept();
}

void analyticsacceptDialog::on_pairingWarningLabel_2_linkActivated(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link));
}
