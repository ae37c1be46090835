/*
 * Checks the photo browser's helpers on fixed inputs, each compared with literal expected values.
 * The helpers are the statement lines ComponiQueryFoto builds for a filter, the FIRST/SKIP
 * wrapper, page and skip arithmetic, number parsing with a fallback, photo path joining, and the
 * panel layout TPanelGeometry computes for a width and height.
 */
#include "browser/PanelGeometry.h"
#include "browser/PhotoQuery.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

TEST(PhotoQuery, StatementLinesForEmptyPartialAndFullFilters) {
    const QStringList head{"SELECT", "  *", "FROM", "  ZOLITEMPHOTO", "WHERE"};
    const QStringList tail{"ORDER BY", "  CODICEITEM,", "  DATAORA DESC"};
    struct Case {
        TFiltro filtro;
        QStringList where;
    };
    // A filter with no code, title or classification gives the single condition ID IS NULL; each
    // other field adds STATUS='ATTIVO' then its condition, with single quotes doubled, so ART'1
    // becomes 'ART''1'.
    const Case cases[] = {
        {{}, {"  ID IS NULL"}},
        {{"", "", "", "A"}, {"  ID IS NULL"}},  // the extension alone lists nothing
        {{"ART'1", "", "", ""}, {"  STATUS='ATTIVO'", "  AND", "  CODICEITEM='ART''1'"}},
        {{"", "L'ago", "", ""}, {"  STATUS='ATTIVO'", "  AND", "  TITOLO CONTAINING 'L''ago'"}},
        {{"", "", "Esterni", ""}, {"  STATUS='ATTIVO'", "  AND", "  CLASSIFICAZIONE='Esterni'"}},
        {{"'X'", "t:1", "c", "E"},
         {"  STATUS='ATTIVO'", "  AND", "  CODICEITEM='''X'''", "  AND", "  TITOLO CONTAINING 't:1'",
          "  AND", "  CLASSIFICAZIONE='c'", "  AND", "  ESTENSIONECODICE='E'"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComponiQueryFoto(c.filtro), head + c.where + tail);
    EXPECT_EQ(ComponiQueryPagina({"B"}, 24, 24), (QStringList{"SELECT FIRST 24 SKIP 24 * FROM(", "B", ")"}));
}

TEST(PhotoQuery, PagingArithmetic) {
    const struct {
        int conta, size, pagine;
    } pages[] = {{0, 24, 0}, {-1, 24, 0}, {1, 24, 1}, {24, 24, 1}, {25, 24, 2}, {48, 24, 2}, {49, 48, 2}, {73, 72, 2}};
    for (const auto& p : pages)
        EXPECT_EQ(NumeroPagine(p.conta, p.size), p.pagine) << p.conta << "/" << p.size;
    EXPECT_EQ(CalcolaSkip(1, 24), 0);
    EXPECT_EQ(CalcolaSkip(2, 24), 24);
    // Page 0 gives the same skip as page 1, never a negative one.
    EXPECT_EQ(CalcolaSkip(0, 24), 0);
    EXPECT_EQ(LeggiNumero(QStringLiteral("48"), 24), 48);
    // Text that is not a number, and an empty string, give back the fallback.
    EXPECT_EQ(LeggiNumero(QStringLiteral("Pers."), 24), 24);
    EXPECT_EQ(LeggiNumero(QString(), 1), 1);
}

TEST(PhotoQuery, PhotoFilePaths) {
    const struct {
        const char *folder, *name, *expected;
    } cases[] = {
        {"F:\\foto", "IMG001", "F:\\foto\\IMG001.jpg"},
        {"F:\\foto\\", "IMG001.png", "F:\\foto\\IMG001.png"},
        {"", "IMG001", "/opt/zsv/scan/IMG001.jpg"},
        {"/srv/foto", "a.b/IMG", "/srv/foto/a.b/IMG.jpg"},
        {"/srv/foto", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileFoto(QString::fromUtf8(c.folder), QString::fromUtf8(c.name),
                              QStringLiteral("/opt/zsv/scan/")),
                  QString::fromUtf8(c.expected));
}

TEST(PanelGeometry, RowsForH120AndThumbnailFit) {
    const TPanelGeometry g = TPanelGeometry::Calcola(985, 120);
    const int tops[] = {4, 32, 60, 88};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(g.Valore[r], QRect(QPoint(290, tops[r]), QPoint(489, tops[r] + 27)));
        EXPECT_EQ(g.Etichetta[r].left(), 192);
        EXPECT_EQ(g.Etichetta[r].right() + 1, 282);
    }
    EXPECT_EQ(g.Valore[3].bottom() + 1, 116);
    EXPECT_EQ(g.Sfondo, QRect(4, 4, 977, 112));
    EXPECT_EQ(g.Note, QRect(498, 4, 250, 112));
    // A 90 x 120 thumbnail in the 180 x 112 box: 84 x 112, centred horizontally.
    EXPECT_EQ(TPanelGeometry::AdattaMiniatura({90, 120}, g.Miniatura), QRect(52, 4, 84, 112));
    // 180 x 120 in a 128-high panel fills its box exactly; a small one keeps its size.
    const TPanelGeometry g128 = TPanelGeometry::Calcola(985, 128);
    EXPECT_EQ(TPanelGeometry::AdattaMiniatura({180, 120}, g128.Miniatura), QRect(4, 4, 180, 120));
    // The 100 x 80 thumbnail is centred in the 180 x 120 box at (4, 4): left 4 + (180 - 100) / 2 =
    // 44, top 4 + (120 - 80) / 2 = 24.
    EXPECT_EQ(TPanelGeometry::AdattaMiniatura({100, 80}, g128.Miniatura), QRect(44, 24, 100, 80));
}
