/*
 * Builds service page addresses, share links and mailto links from a WebLinks record by joining
 * the service base, stripped of trailing slashes, with fixed paths, and percent-encoding each
 * value placed in a query. Service and SupportAddress supply the shared pieces. StorePage falls
 * back to the streams page. The share and feedback mails all go through MailLink, so their
 * subjects and bodies are encoded the same way.
 */
#include "view/input/WebLinks.h"

#include <QUrl>

#include "service/ServiceAddresses.h"

namespace tvx {

namespace {

// QUrl::toPercentEncoding leaves only unreserved ASCII characters unescaped, so the bytes it
// returns read correctly as Latin-1.
QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Service(const WebLinks& links) {
    QString base = QString::fromStdString(links.serviceUrl);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QString SupportAddress(const WebLinks& links) {
    if (!links.supportAddress.empty()) return QString::fromStdString(links.supportAddress);
    // With no explicit address, the host comes from a ServiceAddresses built on the same service
    // URL, so support mail follows whatever service the record points at.
    ServiceAddresses addresses;
    addresses.serviceUrl = links.serviceUrl;
    return QStringLiteral("support@") + QString::fromStdString(addresses.ServiceHost());
}

}  // namespace

QString ManageStreamsPage(const WebLinks& links) {
    return Service(links) + QStringLiteral("/pelmora/web/");
}

QString HelpPage(const WebLinks& links) {
    return Service(links) + QStringLiteral("/pelmora/help/windows.html");
}

QString StorePage(const WebLinks& links) {
    return links.storePage.empty() ? ManageStreamsPage(links)
                                   : QString::fromStdString(links.storePage);
}

QString StreamPage(const WebLinks& links, const QString& streamId) {
    return Service(links) + QStringLiteral("/pelmora/web/stream.php?StreamId=") + Encoded(streamId);
}

QString MailLink(const QString& to, const QString& subject, const QString& body) {
    // Only subject and body are encoded; `to` goes in exactly as given.
    return QStringLiteral("mailto:") + to + QStringLiteral("?subject=") + Encoded(subject) +
           QStringLiteral("&body=") + Encoded(body);
}

QString FacebookShare(const WebLinks& links, const QString& link) {
    return QString::fromStdString(links.facebookSharer) + QStringLiteral("?u=") + Encoded(link);
}

QString AppShareMail(const WebLinks& links) {
    // The store page link is appended before MailLink encodes the body, so a "&" or "#" in it
    // stays inside the body.
    return MailLink(QString(), QStringLiteral("Tarvox"), links.appShareBody + StorePage(links));
}

QString FeedbackMail(const WebLinks& links, const std::string& deviceId) {
    return MailLink(SupportAddress(links),
                    QStringLiteral("[Tarvox for Windows] Feedback of version %1")
                        .arg(QString::fromLatin1(kProgramVersion)),
                    QStringLiteral("UUID: ") + QString::fromStdString(deviceId));
}

QString StreamShareMail(const QString& name, const QString& link) {
    return MailLink(
        QString(), QStringLiteral("Tarvox"),
        QStringLiteral("Watch ") + name + QStringLiteral(" stream for free at: ") + link);
}

}  // namespace tvx
