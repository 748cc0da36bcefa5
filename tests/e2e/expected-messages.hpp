#pragma once
// What the bot logs and sends for the fixture pages (nordwald-schule.html,
// talbrunn-aktuelles.html), shared by the end-to-end and preview scenarios.

namespace e2e {

// The school's "header ..." log line.
inline constexpr const char* kSchoolHeaderLine =
    "header Sommerfest & Tag der offenen Tür text Am 12. Juli feiern wir mit Eltern, Kindern & "
    "Gästen. url /aktuelles/sommerfest-2024";

// The event contents.
inline constexpr const char* kSchoolMessage =
    R"json({"msgtype":"m.text","body":"Thema: Nordwald-Schule - Aktuelles \n#### Sommerfest \u0026 Tag der offenen Tür\nAm 12. Juli feiern wir mit Eltern, Kindern \u0026 Gästen.\nhttps://www.nordwald-schule.de/aktuelles/sommerfest-2024","format":"org.matrix.custom.html","formatted_body":"Thema: Nordwald-Schule - Aktuelles \u003ch4\u003eSommerfest \u0026amp; Tag der offenen Tür\u003c/h4\u003eAm 12. Juli feiern wir mit Eltern, Kindern \u0026amp; Gästen.\u003cbr\u003ehttps://www.nordwald-schule.de/aktuelles/sommerfest-2024"})json";
// Items 0 and 1 of talbrunn-aktuelles.html; item 0's excerpt keeps the page's
// layout white space.
inline constexpr const char* kTownMessage0 =
    R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Neues Rathaus\n\n        Die Arbeiten am neuen Rathaus beginnen.\n      \nhttps://www.talbrunn.de/aktuelles/neues-rathaus","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eNeues Rathaus\u003c/h4\u003e\u003cbr\u003e        Die Arbeiten am neuen Rathaus beginnen.\u003cbr\u003e      \u003cbr\u003ehttps://www.talbrunn.de/aktuelles/neues-rathaus"})json";
inline constexpr const char* kTownMessage1 =
    R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Umleitung Hauptstraße\nBaustelle zwischen Kirche \u0026 Markt: Tempo \u003c 30 bis 19. Juli.\nhttps://www.talbrunn.de/aktuelles/umleitung-hauptstrasse","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eUmleitung Hauptstraße\u003c/h4\u003eBaustelle zwischen Kirche \u0026amp; Markt: Tempo \u0026lt; 30 bis 19. Juli.\u003cbr\u003ehttps://www.talbrunn.de/aktuelles/umleitung-hauptstrasse"})json";

}  // namespace e2e
