#pragma once
// A user of the user database with his parameters for one company.
#include <QList>
#include <QPair>
#include <QString>

namespace zsctl {

struct UserAccount {
    int code = 0;
    QString name;
    QString company;
    QString password;
    QList<QPair<QString, QString>> params;
};

// Adds the UTENTI row, then the parameters through TQKSUser so that the rendered block in
// UTENTI.XELVAMO matches what the viewer's own writes produce.  An existing code is an error.
void addUser(const QString& userDatabase, const UserAccount& account);

} // namespace zsctl
