#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class analyticsacceptDialog;
}

// Asks whether usage data may be sent and holds the answer in `enabled`,
// which every sender tests. Only Ok stores the answer ("EnableAnalytics",
// organisation "Vantrel", application "DoskManager", group "Settings").
class analyticsacceptDialog : public QDialog
{
    Q_OBJECT

public:
    // Host of the privacy page: the maker's web site, the same setting as
    // the download page's host.
    static constexpr const char *kPrivacyHostKey = "WebSiteHost";
    static constexpr const char *kDefaultPrivacyHost = "www.vantrel.com";

    explicit analyticsacceptDialog(QWidget *parent);
    ~analyticsacceptDialog() override;

    static void analyticsSavePreference(bool &flag);
    // True when a preference is stored (and then sets flag from it).
    static bool analyticsRetrievePreference(bool &flag);

    // The main window's last start-up step: with no stored preference shows
    // this dialog without waiting; with consent stored replays the cache of
    // client; with refusal stored does nothing more.
    void startUp(class googleAnalytics *client);

    QString privacyUrl() const;

    bool enabled = false;

private slots:
    void on_analyticsapplyButton_clicked();
    void on_pairingWarningLabel_2_linkActivated(const QString &link);

private:
    Ui::analyticsacceptDialog *ui;
};
