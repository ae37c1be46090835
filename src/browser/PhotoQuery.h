#pragma once
// The photo statement built from a filter, the page statement around it, page arithmetic and
// the full path of a photo file.
#include "qks/Filtro.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The lines of the photo statement for the filter (values inline, apostrophes doubled).
QStringList ComponiQueryFoto(const TFiltro& filtro);
// The IDs of the base statement's rows, in its order (also among rows of equal keys): the list a
// filter's pages are cut from.  `colonne`: every column of the photo table.  It yields rows of
// one column, each a block of at most `byteBlocco` bytes of IDs that LeggiBloccoIds appends to a
// list.
inline constexpr int kByteBloccoIds = 8000;
QStringList ComponiQueryIds(const QStringList& base, const QStringList& colonne,
                            int byteBlocco = kByteBloccoIds);
void LeggiBloccoIds(const QByteArray& blocco, QList<qint64>& ids);
// The rows of the filter among these IDs (at most kMaxIdPerQuery), in no particular order.
QStringList ComponiQueryPerId(const TFiltro& filtro, const QList<qint64>& ids);
inline constexpr int kMaxIdPerQuery = 1000;
// The page statement: FIRST size SKIP skip around the base statement's lines.
QStringList ComponiQueryPagina(const QStringList& base, int size, int skip);
// Rows to skip for a page: (page - 1) x size, or the page itself when it is 0 or less.
int CalcolaSkip(int pagina, int size);
// Number of pages for a count: none for 0 or less, a last partial page counts.
int NumeroPagine(int conta, int size);
// A page or page-size text read as an integer, or the default when it is not one.
int LeggiNumero(const QString& testo, int predefinito);
// Full path of a photo: the folder (or the default one when empty), a separator when missing,
// and the name with ".jpg" when it has no extension; empty for an empty name.
QString GetFileFoto(const QString& cartella, const QString& nome, const QString& imagePath);
