import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Names reach the file system as UTF-8; refused names touch nothing. */
class NamesTest {
    static final String WORLDLY = VornTestSupport.WORLDLY;

    @TempDir
    Path scratch;

    @BeforeAll
    static void fileNamesAreUtf8() {
        assertEquals("UTF-8", System.getProperty("sun.jnu.encoding"),
                     "the test JVM runs with UTF-8 file names; run it under a UTF-8 locale");
    }

    @Test
    void jpeg() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "names-jpeg");
        String name = WORLDLY + ".jpg";
        assertEquals(1, VornNative.saveJPEG(dir.resolve(name).toString(), VornTestSupport.solid(4, 4, 0x3366CC), 4, 4),
                     "saveJPEG to a non-ASCII name");
        assertEquals(List.of(VornTestSupport.latin1(name)), VornTestSupport.rawNames(dir),
                     "the JPEG's name reached the file system as UTF-8");
        byte[] picture = Files.readAllBytes(dir.resolve(name));
        Files.delete(dir.resolve(name));
        refusedNames(dir, (path) -> VornNative.saveJPEG(path, VornTestSupport.solid(2, 2, 0), 2, 2), "saveJPEG", picture);
    }

    @Test
    void gif() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "names-gif");
        Path gif = VornTestSupport.copyFixture("tiny-5x3.gif", dir, WORLDLY + ".gif");
        assertEquals(1, VornNative.makeTransparent(gif.toString()), "makeTransparent on a non-ASCII name");
        assertTrue(MakeTransparentTest.readGif(gif).transparent() >= 0,
                   "the non-ASCII GIF was rewritten with a transparent colour");
        assertEquals(List.of(VornTestSupport.latin1(WORLDLY + ".gif")), VornTestSupport.rawNames(dir), "no other file");
        Files.delete(gif);
        refusedNames(dir, (path) -> VornNative.makeTransparent(path), "makeTransparent",
                     Files.readAllBytes(VornTestSupport.fixture("tiny-5x3.gif")));
    }

    @Test
    void sound() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "names-au");
        Path wav = VornTestSupport.copyFixture("mono-s16-8012.wav", dir, WORLDLY + " in.wav");
        Path au = dir.resolve(WORLDLY + " out.au");
        assertEquals(1, VornNative.wav2au(wav.toString(), au.toString()), "wav2au between non-ASCII names");
        assertEquals(Set.of(VornTestSupport.latin1(WORLDLY + " in.wav"), VornTestSupport.latin1(WORLDLY + " out.au")),
                     new HashSet<>(VornTestSupport.rawNames(dir)), "the AU file's name reached the file system as UTF-8");
        Files.delete(wav);
        Files.delete(au);
        refusedNames(dir, (path) -> VornNative.wav2au(VornTestSupport.fixture("mono-s16-8012.wav").toString(), path),
                     "wav2au (output name)", "an earlier sound".getBytes(StandardCharsets.US_ASCII));
    }

    interface NameCall {
        int call(String path) throws Exception;
    }

    // Names the method must refuse with 0, leaving dir as it was: a name of
    // more than 255 bytes whose first 255 bytes name an existing file, one
    // that is short in characters but long in UTF-8 bytes, unpaired
    // surrogates and an embedded U+0000.
    static void refusedNames(Path dir, NameCall method, String what, byte[] keep) throws Exception {
        String prefix = dir + "/";
        int room = 255 - prefix.getBytes(StandardCharsets.UTF_8).length;
        String cut = "k".repeat(room);
        Path existing = dir.resolve(cut);
        Files.write(existing, keep);
        String[] refused = {
            prefix + cut + "x".repeat(300 - 255),
            prefix + "東".repeat(room / 3 + 1),
            prefix + "bad\uD800.x",
            prefix + "bad\uDC00.x",
            prefix + "bad\uDE00\uD83D.x",
            prefix + "bad\u0000.x",
        };
        for (String name : refused) {
            assertEquals(0, method.call(name), what + " refuses " + describe(name));
        }
        assertArrayEquals(keep, Files.readAllBytes(existing), what + ": the file named by the first 255 bytes is untouched");
        assertEquals(List.of(cut), VornTestSupport.rawNames(dir), what + ": refused names made no file");
        Files.delete(existing);
    }

    static String describe(String name) {
        StringBuilder b = new StringBuilder();
        String tail = name.length() > 40 ? "..." + name.substring(name.length() - 12) : name;
        for (char c : tail.toCharArray()) {
            if (c < 0x20 || Character.isSurrogate(c)) b.append(String.format("\\u%04X", (int) c));
            else b.append(c);
        }
        return "a name of " + name.getBytes(StandardCharsets.UTF_8).length + " bytes (" + b + ")";
    }
}
