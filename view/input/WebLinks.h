// WebLinks: the web pages and mail links the menu commands and the share
// buttons open (service pages, the configuration's links, share and feedback
// mails). Pure functions over one small record; any thread.
//
// Host names, addresses and share texts are configuration: the service host
// comes from ServiceAddresses, the apps and fan page links from the service
// configuration; the rest have defaults the service work may replace.
#pragma once

#include <QString>
#include <string>

namespace tvx {

struct WebLinks {
    std::string serviceUrl;  // the service host, without a trailing "/"
    std::string appsUrl;     // configuration "market" (empty: not known yet)
    std::string fanPageUrl;  // configuration "fbPageUrl" (empty: not known yet)
    // The program's own page, shared by "Share App via" (empty: the
    // service's web pages).
    std::string storePage;
    std::string facebookSharer = "https://www.facebook.com/sharer/sharer.php";
    // Where feedback mails go (empty: "support@" and the service host).
    std::string supportAddress;
    // The body of the program's share mail; the store page link follows it.
    QString appShareBody = QStringLiteral("Watch live streams and your own videos with Tarvox: ");
};

// The service's pages.
QString ManageStreamsPage(const WebLinks& links);  // <service>/pelmora/web/
QString HelpPage(const WebLinks& links);           // <service>/pelmora/help/windows.html
QString StorePage(const WebLinks& links);
// The page of one catalogue stream (its "StreamId").
QString StreamPage(const WebLinks& links, const QString& streamId);

// "mailto:<to>?subject=...&body=..." with subject and body percent-encoded
// (a body holding a link with "&" or "#" stays one body).
QString MailLink(const QString& to, const QString& subject, const QString& body);
// The Facebook sharer page for `link`.
QString FacebookShare(const WebLinks& links, const QString& link);

// Share App via Email: subject "Tarvox", the share body and the store page.
QString AppShareMail(const WebLinks& links);
// The feedback mail: "[Tarvox for Windows] Feedback of version 1.60" with
// the body "UUID: " and the device identity.
QString FeedbackMail(const WebLinks& links, const std::string& deviceId);
// A stream's share mail: "Watch <name> stream for free at: <link>".
QString StreamShareMail(const QString& name, const QString& link);

}  // namespace tvx
