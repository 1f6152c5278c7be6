import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Cabinets, read back by cabextract. The cabinet directory is a prefix of
 * the cabinet's path: it ends with its separator.
 */
class MakeCabTest {
    static final String WORLDLY = VornTestSupport.WORLDLY;

    @TempDir
    Path scratch;

    @Test
    void threeFilesInTwoFoldersComeOutAsTheyWentIn() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "cab");
        String text = WORLDLY + ".txt";
        VornTestSupport.copyFixture("tiny-5x3.gif", dir, "a.gif");
        VornTestSupport.copyFixture("tone-u8-mono-11025.wav", dir, "b c.wav");
        Files.writeString(dir.resolve(text), "Grüße aus 東京\n".repeat(100), StandardCharsets.UTF_8);
        String[] entries = {"a.gif", "+", "b c.wav", text};
        assertEquals(1, VornNative.makeCab(entries, dir + "/", "pack.cab"), "makeCab of three files in two folders");
        Path cab = dir.resolve("pack.cab");
        assertTrue(Files.exists(cab), "the cabinet exists");
        assertEquals(2, VornTestSupport.cabFolders(cab), "folders in the cabinet header");
        VornTestSupport.Result list = VornTestSupport.exec(List.of("cabextract", "-l", cab.toString()), 60);
        assertEquals(0, list.exit, "cabextract -l: " + list.err);
        for (String e : List.of("a.gif", "b c.wav", text))
            assertTrue(list.text().contains(e), "cabextract lists '" + e + "':\n" + list.text());
        VornTestSupport.Result test = VornTestSupport.exec(List.of("cabextract", "-t", cab.toString()), 60);
        assertEquals(0, test.exit, "cabextract -t: " + test.text() + test.err);
        Path out = VornTestSupport.fresh(scratch, "cab-out");
        VornTestSupport.Result extract =
            VornTestSupport.exec(List.of("cabextract", "-q", "-d", out.toString(), cab.toString()), 60);
        assertEquals(0, extract.exit, "cabextract -d: " + extract.err);
        for (String e : List.of("a.gif", "b c.wav", text)) {
            Path got = out.resolve(e);
            assertTrue(Files.exists(got), "'" + e + "' comes out of the cabinet");
            assertArrayEquals(Files.readAllBytes(dir.resolve(e)), Files.readAllBytes(got),
                              "'" + e + "' comes out of the cabinet as it went in");
        }
        assertTrue(VornTestSupport.rawNames(out).contains(VornTestSupport.latin1(text)),
                   "the non-ASCII name comes out as UTF-8: " + VornTestSupport.rawNames(out));
    }

    @Test
    void aNonAsciiCabinetName() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "cab");
        VornTestSupport.copyFixture("tiny-5x3.gif", dir, "a.gif");
        String worldlyCab = WORLDLY + ".cab";
        assertEquals(1, VornNative.makeCab(new String[] {"a.gif"}, dir + "/", worldlyCab), "makeCab to a non-ASCII name");
        assertTrue(VornTestSupport.rawNames(dir).contains(VornTestSupport.latin1(worldlyCab)),
                   "the cabinet's name reached the file system as UTF-8: " + VornTestSupport.rawNames(dir));
    }

    // Failures: 0 and no cabinet.
    @Test
    void failuresGiveZeroAndNoCabinet() throws Exception {
        Path fail = VornTestSupport.fresh(scratch, "cab-fail");
        VornTestSupport.copyFixture("tiny-5x3.gif", fail, "a.gif");
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif", "missing.gif"}, fail + "/", "bad.cab"),
                     "a missing entry gives 0");
        String longName = "n".repeat(300) + ".cab";
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif"}, fail + "/", longName), "a cabinet name over 255 bytes");
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif"}, fail + "/" + "d".repeat(260) + "/", "x.cab"),
                     "a directory name over 255 bytes");
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif"}, fail + "/", "bad\uD800.cab"),
                     "a cabinet name with an unpaired surrogate");
        assertEquals(0, VornNative.makeCab(new String[] {"a\uDC00.gif"}, fail + "/", "x.cab"),
                     "an entry with an unpaired surrogate");
        assertEquals(List.of("a.gif"), VornTestSupport.rawNames(fail), "failures left no cabinet");
    }
}
