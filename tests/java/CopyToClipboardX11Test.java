import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import org.junit.jupiter.api.Test;

/** The clipboard once more on an X display of the run's own (xvfb-run). */
class CopyToClipboardX11Test {
    @Test
    void xclipReadsTheTextBack() throws Exception {
        assumeTrue(VornTestSupport.X11, "the run has no X server of its own (xvfb-run, Debian package xvfb)");
        assertTrue(VornTestSupport.present("DISPLAY"), "DISPLAY is set under the X server");
        CopyToClipboardTest.readBack();
    }
}
