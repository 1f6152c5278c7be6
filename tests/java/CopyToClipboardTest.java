import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The clipboard as the run finds it: without a desktop session the text
 * reaches no clipboard and the call gives 0; with one, xclip reads it back
 * (CopyToClipboardX11Test gives it an X display of its own).
 */
class CopyToClipboardTest {
    @Test
    void refusesAnUnpairedSurrogate() {
        assertEquals(0, VornNative.copyToClipboard("bad\uD800"), "copyToClipboard refuses an unpaired surrogate");
    }

    @Test
    void withoutADesktopSessionGivesZero() {
        assumeFalse(VornTestSupport.DESKTOP, "the run has a desktop session");
        assertFalse(VornTestSupport.X11, "no DISPLAY although the test runs under an X server");
        assertEquals(0, VornNative.copyToClipboard(VornTestSupport.WORLDLY), "copyToClipboard with no desktop session");
    }

    @Test
    void onADesktopTheTextIsReadBack() throws Exception {
        assumeTrue(VornTestSupport.DESKTOP,
                   "reading the desktop clipboard back needs a display (java.CopyToClipboardX11Test has one)");
        readBack();
    }

    static void readBack() throws Exception {
        assertEquals(1, VornNative.copyToClipboard(VornTestSupport.WORLDLY), "copyToClipboard of a non-ASCII text");
        assertEquals(1, VornNative.copyToClipboard(""), "copyToClipboard of the empty text");
        assertEquals(1, VornNative.copyToClipboard("x".repeat(300_000)), "copyToClipboard of 300,000 characters");
        String text = VornTestSupport.WORLDLY + " clip";
        byte[] expected = text.getBytes(StandardCharsets.UTF_8);
        assertEquals(1, VornNative.copyToClipboard(text), "copyToClipboard on a display");
        VornTestSupport.Result r;
        // The desktop's tool takes the selection over in a child it leaves
        // behind, so the X server may learn of it only after the call has
        // returned: wait for the text, with a deadline no loaded machine
        // reaches.
        long deadline = System.nanoTime() + 60_000_000_000L;
        do {
            r = VornTestSupport.exec(List.of("xclip", "-o", "-selection", "clipboard"), 30);
            if (r.exit == 0 && Arrays.equals(r.out, expected)) break;
            Thread.sleep(20);
        } while (System.nanoTime() < deadline);
        assertEquals(0, r.exit, "xclip -o: " + r.err);
        assertEquals(text, r.text(), "xclip reads back the UTF-8 text");
    }
}
