#include "store/embedded/EmbeddedFunctions.h"

#include <QString>

#include <sqlite3.h>

namespace {

QByteArray xorWithKey(QByteArray bytes, const QByteArray& key)
{
    if (key.isEmpty())
        return bytes;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return bytes;
}

QByteArray textArgument(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QByteArray(text, sqlite3_value_bytes(value));
}

void resultText(sqlite3_context* context, const QByteArray& text)
{
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void packSend(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray plain = textArgument(args[1]);
    if (plain.size() > EmbeddedFunctions::longestPackedValue) {
        // As dbo.Pack_Send on SQL Server: a value is refused rather than stored cut.
        sqlite3_result_error(context, "dbo.Pack_Send packs at most 4000 bytes", -1);
        return;
    }
    resultText(context, EmbeddedFunctions::pack(textArgument(args[0]), plain));
}

void packReceive(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    resultText(context, EmbeddedFunctions::unpack(textArgument(args[0]), textArgument(args[1])));
}

void getDate(sqlite3_context* context, int, sqlite3_value**)
{
    const auto* clock = static_cast<const EmbeddedFunctions::Clock*>(sqlite3_user_data(context));
    const QDateTime now = (clock && *clock) ? (*clock)() : QDateTime::currentDateTime();
    resultText(context, now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8());
}

} // namespace

QByteArray EmbeddedFunctions::pack(const QByteArray& key, const QByteArray& plain)
{
    return xorWithKey(plain, key).toHex().toUpper();
}

QByteArray EmbeddedFunctions::unpack(const QByteArray& key, const QByteArray& packed)
{
    const bool isHex = packed.size() % 2 == 0 && std::all_of(packed.begin(), packed.end(),
                                                             [](char c) { return std::isxdigit(uchar(c)); });
    if (!isHex)
        return packed;
    return xorWithKey(QByteArray::fromHex(packed), key);
}

QString EmbeddedFunctions::install(sqlite3* handle, const Clock* clock)
{
    const int deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(handle, "Pack_Send", 2, deterministic, nullptr, packSend, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(handle, "Pack_Receive", 2, deterministic, nullptr, packReceive,
                                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(handle, "GETDATE", 0, SQLITE_UTF8, const_cast<Clock*>(clock), getDate,
                                        nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(handle));
}
