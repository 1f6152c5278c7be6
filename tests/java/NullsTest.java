import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Null arguments: 0, no crash, and no file touched. */
class NullsTest {
    @TempDir
    Path scratch;

    @Test
    void nullArgumentsGiveZeroAndMakeNoFile() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "nulls");
        assertEquals(0, VornNative.copyToClipboard(null), "copyToClipboard(null)");
        Path file = dir.resolve("x.txt");
        assertEquals(0, VornNative.showFile(null, file.toString()), "showFile(null, file)");
        assertEquals(0, VornNative.showFile(dir.toString(), null), "showFile(dir, null)");
        assertEquals(0, VornNative.showFile(null, null), "showFile(null, null)");
        assertEquals(0, VornNative.makeTransparent(null), "makeTransparent(null)");
        String jpg = dir.resolve("out.jpg").toString();
        assertEquals(0, VornNative.saveJPEG(null, new int[4], 2, 2), "saveJPEG(null, pixels, 2, 2)");
        assertEquals(0, VornNative.saveJPEG(jpg, null, 2, 2), "saveJPEG(file, null, 2, 2)");
        assertEquals(0, VornNative.saveJPEG(jpg, null, 0, 0), "saveJPEG(file, null, 0, 0)");
        Path wav = VornTestSupport.copyFixture("mono-s16-8012.wav", dir, "in.wav");
        String au = dir.resolve("out.au").toString();
        assertEquals(0, VornNative.wav2au(null, au), "wav2au(null, au)");
        assertEquals(0, VornNative.wav2au(wav.toString(), null), "wav2au(wav, null)");
        Files.delete(wav);
        Path gif = VornTestSupport.copyFixture("tiny-5x3.gif", dir, "a.gif");
        String d = dir + "/";
        assertEquals(0, VornNative.makeCab(null, d, "a.cab"), "makeCab(null, dir, name)");
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif"}, null, "a.cab"), "makeCab(entries, null, name)");
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif"}, d, null), "makeCab(entries, dir, null)");
        assertEquals(0, VornNative.makeCab(new String[] {"a.gif", null}, d, "a.cab"), "makeCab with a null entry");
        assertEquals(0, VornNative.makeCab(new String[] {null}, d, "a.cab"), "makeCab with only a null entry");
        Files.delete(gif);
        assertTrue(VornTestSupport.isEmpty(dir), "null arguments made no file: " + VornTestSupport.rawNames(dir));
    }
}
