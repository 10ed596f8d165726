#include "binding/CellText.h"

#include <QDateTime>
#include <QLocale>

QString cellText(const QVariant& value, const QString& nullText)
{
    if (value.isNull())
        return nullText;
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        const QString date = QLocale::system().toString(dateTime.date(), QLocale::ShortFormat);
        if (dateTime.time() == QTime(0, 0))
            return date;
        return date + QLatin1Char(' ') + dateTime.time().toString(QStringLiteral("HH:mm:ss"));
    }
    case QMetaType::QDate: return QLocale::system().toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return value.toString();
    }
}
