// What a connection test leaves behind: the summary line of the event log,
// and every message's figures as CSV.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

#include "ConnectionTestRun.h"
#include "ConnectionTestTexts.h"
#include "CsvExport.h"
#include "HandMadeConnectionTestRun.h"

namespace {

using ConnectionTestReportTest = HandMadeConnectionTestRun;

TEST_F(ConnectionTestReportTest, SummaryOfARunWhereEverythingCameBack) {
  Make(4);
  // Sorted, the median is 1230 µs, shown as 1,23 ms, and the maximum is 2010, shown as 2,01 ms.
  // The expected jitter of 0,38 ms equals the population standard deviation of the four latencies,
  // about 383 µs.
  const uint64_t latencies[] = {1000, 1230, 1230, 2010};
  for (size_t i = 0; i < 4; ++i) Echo(i, latencies[i]);
  Wait(0);
  EXPECT_EQ(ConnectionTestSummaryLine(*run),
            QString::fromUtf8("Test de liaison : 4/4 reçus, latence médiane 1,23 ms (max 2,01 ms), gigue 0,38 ms"));
}

// Message 1 answers after message 2, making it out of order though still received. Its second
// answer is a duplicate, the Note On with velocity 0 is corrupted, and message 3 is lost once the
// wait passes its time-out, giving 3/4 received.
TEST_F(ConnectionTestReportTest, SummaryNamesWhatWentWrong) {
  Make(4);
  Echo(0, 1500);
  Echo(2, 1500);
  Echo(1, 1500);
  Echo(1, 1500);
  run->Answer(Bytes{0x90, 0x00, 0x00}, now);
  Wait(200000);
  EXPECT_EQ(ConnectionTestSummaryLine(*run),
            QString::fromUtf8("Test de liaison : 3/4 reçus, latence médiane 1,50 ms (max 1,50 ms), gigue 0,00 ms ; "
                              "1 perdu, 1 hors d'ordre, 1 corrompu, 1 en double"));
}

// With no answer, "aucune réponse" replaces the latency figures, and the count of lost messages
// takes the plural.
TEST_F(ConnectionTestReportTest, SummaryOfARunThatGotNoAnswer) {
  Make(2);
  Wait(200000);
  EXPECT_EQ(ConnectionTestSummaryLine(*run), QString::fromUtf8("Test de liaison : 0/2 reçus, aucune réponse ; 2 perdus"));
}

TEST_F(ConnectionTestReportTest, SummaryOfAStoppedAndOfAFailedRun) {
  Make(2);
  Echo(0, 250);
  run->Stop();
  EXPECT_EQ(ConnectionTestSummaryLine(*run), QString::fromUtf8("Test de liaison arrêté : 1/2 reçus, latence médiane 0,25 ms "
                                                         "(max 0,25 ms), gigue 0,00 ms"));
  // The recorded sends are cleared before the second run so that its message indexes start again
  // from zero.
  sent.clear();
  sentAt.clear();
  Make(1);
  // A failed run's reason is appended in parentheses after its counts.
  run->Fail(QString::fromUtf8("La sortie « Synth » a disparu pendant le test."));
  EXPECT_EQ(ConnectionTestSummaryLine(*run),
            QString::fromUtf8("Test de liaison interrompu : 0/1 reçus, aucune réponse (La sortie « Synth » a disparu "
                              "pendant le test.)"));
}

TEST_F(ConnectionTestReportTest, MillisecondsHaveADecimalCommaAndNoGrouping) {
  EXPECT_EQ(MillisecondsText(0), "0,00 ms");
  // 1234 µs rounds down to 1,23. Below, 1235000 µs shows no thousands separator.
  EXPECT_EQ(MillisecondsText(1234), "1,23 ms");
  EXPECT_EQ(MillisecondsText(1235000), "1235,00 ms");
}

TEST_F(ConnectionTestReportTest, CsvHasOneLinePerMessageSentWithItsFiguresAndOutcome) {
  Make(5);
  Echo(0, 1200);
  Echo(2, 800);
  Echo(1, 3000);
  run->Answer(Bytes{0x92, 0x00, 0x57}, now);  // a Note On whose velocity belongs to no message
  Wait(200000);
  ASSERT_EQ(run->CurrentState(), ConnectionTestRun::State::Done);
  // Semicolons and line breaks in port names become spaces, so "Synth; port 1" gets two spaces.
  // Times count from the first send. Message 2 left at 1000 and was answered 3000 later, at 4000.
  // The unmatched 0x92 answer is counted as corrupted but adds no line, since lines follow the
  // messages sent.
  EXPECT_EQ(ConnectionTestCsv(*run, {"Synth; port 1", "Interface\nIn"}),
            QByteArray("# sortie=Synth  port 1;entree=Interface In;type=note;messages=5;rythme=1000;"
                       "moments=reguliers;attente_ms=100;demarrage=0\n"
                       "numero,envoi_us,reception_us,latence_us,etat\n"
                                          "1,0,1200,1200,re\xC3\xA7u\n"
                                          "2,1000,4000,3000,hors d'ordre\n"
                                          "3,2000,2800,800,re\xC3\xA7u\n"
                                          "4,3000,,,perdu\n"
                                          "5,4000,,,perdu\n"));
}

TEST_F(ConnectionTestReportTest, CsvOfAStoppedRunSaysWhichHadNoAnswerYetAndIsWrittenWhole) {
  Make(3);
  Echo(0, 500);
  run->Stop();
  QTemporaryDir folder;
  const QString path = folder.filePath("mesures.csv");
  EXPECT_EQ(SaveConnectionTestCsv(*run, {"Synth", "Synth"}, path), "");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // In a stopped run, messages still waiting are written as "sans réponse" rather than "perdu".
  EXPECT_EQ(file.readAll(), QByteArray("# sortie=Synth;entree=Synth;type=note;messages=3;rythme=1000;"
                                       "moments=reguliers;attente_ms=100;demarrage=0\n"
                                       "numero,envoi_us,reception_us,latence_us,etat\n"
                                       "1,0,500,500,re\xC3\xA7u\n"
                                       "2,1000,,,sans r\xC3\xA9ponse\n"
                                       "3,2000,,,sans r\xC3\xA9ponse\n"));
  // An empty string means success. A folder that does not exist makes the save fail with a message
  // whose fixed 25-character prefix alone is compared.
  EXPECT_EQ(SaveConnectionTestCsv(*run, {}, folder.filePath("missing/mesures.csv")).left(25), "Impossible d'écrire dans ");
}

}  // namespace
