package vorn.api.tests;

import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import org.vornnative.CabFolder;
import org.vornnative.Vorn;
import org.vornnative.VornException;

/**
 * A JVM of its own for the API's tests: it makes calls that fail in the
 * folder it is given (args[0]) and prints, each on a line of its own
 * starting "child: ", the call and what it returned or the reasons it
 * threw. Anything else on its standard streams came from the library.
 */
public final class VornChild {
    private VornChild() {}

    interface Call {
        List<String> call() throws Exception;
    }

    static void say(String what, Call call) {
        try {
            System.out.println("child: " + what + " returned " + call.call());
        } catch (VornException e) {
            System.out.println("child: " + what + " threw " + e.getReasons());
        } catch (Exception e) {
            System.out.println("child: " + what + " failed: " + e);
        }
    }

    public static void main(String[] args) {
        Path dir = Paths.get(args[0]);
        Path data = Paths.get(System.getProperty("vorn.data"));
        int side = 256;
        int[] noise = new int[side * side];
        for (int i = 0; i < noise.length; ++i) noise[i] = (int) ((i * 2654435761L) >>> 8);
        BufferedImage image = new BufferedImage(side, side, BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, side, side, noise, 0, side);
        say("saveJPEG pixels", () -> Vorn.saveJPEG(dir.resolve("kept.jpg"), noise, side, side));
        say("saveJPEG image", () -> Vorn.saveJPEG(dir.resolve("kept.jpg"), image));
        say("wav2au", () -> Vorn.wav2au(data.resolve("wav/stereo-s16-44100.wav"), dir.resolve("kept.au")));
        say("makeTransparent", () -> Vorn.makeTransparent(dir.resolve("photo.gif")));
        say("makeCab", () -> Vorn.makeCab(dir.resolve("kept.cab"), List.of(CabFolder.of(Paths.get("photo.gif")))));
        say("makeTransparent missing", () -> Vorn.makeTransparent(dir.resolve("missing.gif")));
        say("saveJPEG width 0", () -> Vorn.saveJPEG(dir.resolve("kept.jpg"), noise, 0, side));
        say("makeCab missing",
            () -> Vorn.makeCab(dir.resolve("kept.cab"), List.of(CabFolder.of(Paths.get("missing")))));
        System.out.println("child: done");
    }
}
