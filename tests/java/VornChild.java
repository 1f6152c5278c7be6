import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Programs the tests run in a JVM of their own (the first argument names
 * one): "loadOnly" loads the class and says so; "boxChild", run under a file
 * size limit, saves a JPEG and converts a sound that each fail part way.
 */
public final class VornChild {
    private VornChild() {}

    public static void main(String[] args) throws Exception {
        String program = args.length > 0 ? args[0] : "";
        switch (program) {
            case "loadOnly" -> {
                Class.forName("VornNative");
                System.out.println("loaded");
            }
            case "boxChild" -> boxChild();
            default -> {
                System.out.println("unknown program '" + program + "'");
                System.exit(2);
            }
        }
    }

    // Noise, so that the JPEG is far larger than the limit.
    static int[] noise(int w, int h) {
        int[] pixels = new int[w * h];
        for (int i = 0; i < pixels.length; ++i) pixels[i] = (int) ((i * 2654435761L) >>> 8);
        return pixels;
    }

    static void boxChild() throws IOException {
        Path dir = Files.createTempDirectory("vorn-box-");
        System.out.println("saveJPEG=" + VornNative.saveJPEG(dir.resolve("big.jpg").toString(), noise(256, 256), 256, 256));
        System.out.println("wav2au=" + VornNative.wav2au(VornTestSupport.fixture("stereo-s16-44100.wav").toString(),
                                                         dir.resolve("big.au").toString()));
        VornTestSupport.deleteTree(dir);
        System.out.println("done");
    }
}
