import java.awt.Component;
import java.awt.Container;
import java.awt.Dialog;
import java.awt.EventQueue;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Window;
import java.awt.event.InputEvent;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import javax.imageio.ImageIO;
import javax.swing.AbstractButton;
import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/**
 * A JVM that meets the library's error box, run under a file size limit so
 * that a write fails: args[0] is "thread" (the call on a thread of its own),
 * "interrupted" (the same, and the thread is interrupted while the box is
 * up), "eventThread" (the call on the toolkit's event thread) or "headless"
 * (the call alone); args[1] is the call, "saveJPEG" or "wav2au". Outside headless
 * mode it finds the dialog, photographs it and presses OK with a Robot. It
 * prints what it saw as "key=value" lines; the screenshot, a PNG, goes out
 * in Base64 on standard output, which the file size limit does not bind.
 */
public final class ErrorBoxChild {
    private ErrorBoxChild() {}

    public static void main(String[] args) {
        try {
            run(args);
        } catch (Throwable e) {
            e.printStackTrace();
            System.out.flush();
            // A box still up would keep the JVM alive.
            System.exit(1);
        }
    }

    static void run(String[] args) throws Exception {
        String mode = args[0];
        String call = args[1];
        Path dir = Files.createTempDirectory("vorn-error-box-");
        AtomicInteger result = new AtomicInteger(-1);
        AtomicBoolean onEventThread = new AtomicBoolean();
        AtomicBoolean interruptKept = new AtomicBoolean();
        CountDownLatch returned = new CountDownLatch(1);
        Runnable work = () -> {
            onEventThread.set(EventQueue.isDispatchThread());
            result.set(call(call, dir));
            interruptKept.set(Thread.interrupted());
            returned.countDown();
        };
        if (mode.equals("headless")) {
            work.run();
            System.out.println("result=" + result.get());
            System.out.println("windows=" + Window.getWindows().length);
        } else {
            Thread caller = new Thread(() -> {
                try {
                    if (mode.equals("eventThread")) SwingUtilities.invokeAndWait(work);
                    else work.run();
                } catch (Exception e) {
                    System.out.println("callFailed=" + e);
                }
            });
            caller.setDaemon(true);
            caller.start();
            answer(returned, mode.equals("interrupted") ? caller : null);
            System.out.println("result=" + result.get());
            System.out.println("onEventThread=" + onEventThread.get());
            System.out.println("interruptKept=" + interruptKept.get());
        }
        VornTestSupport.deleteTree(dir);
        System.out.flush();
        // The toolkit's threads would keep the JVM alive.
        System.exit(0);
    }

    static int call(String call, Path dir) {
        return switch (call) {
            case "saveJPEG" -> VornNative.saveJPEG(dir.resolve("big.jpg").toString(), VornChild.noise(256, 256), 256, 256);
            case "wav2au" -> VornNative.wav2au(VornTestSupport.fixture("stereo-s16-44100.wav").toString(),
                                               dir.resolve("big.au").toString());
            default -> -2;
        };
    }

    record Box(Dialog dialog, String text, Rectangle bounds, Point ok) {}

    // The visible dialog titled "Error", read on the event thread (a modal
    // dialog there still runs what is posted to it).
    static Box findBox() throws Exception {
        AtomicReference<Box> found = new AtomicReference<>();
        EventQueue.invokeAndWait(() -> {
            for (Window w : Window.getWindows()) {
                if (!(w instanceof Dialog d) || !d.isShowing() || !"Error".equals(d.getTitle())) continue;
                JOptionPane pane = find(d, JOptionPane.class);
                AbstractButton ok = find(d, AbstractButton.class);
                if (pane == null || ok == null || !ok.isShowing()) continue;
                Point at = ok.getLocationOnScreen();
                at.translate(ok.getWidth() / 2, ok.getHeight() / 2);
                String okText = ok.getText();
                found.set(new Box(d, pane.getMessage() + "", d.getBounds(), at));
                System.out.println("button=" + okText);
            }
        });
        return found.get();
    }

    static <T> T find(Component c, Class<T> kind) {
        if (kind.isInstance(c)) return kind.cast(c);
        if (c instanceof Container container) {
            for (Component child : container.getComponents()) {
                T t = find(child, kind);
                if (t != null) return t;
            }
        }
        return null;
    }

    static void answer(CountDownLatch returned, Thread interrupt) throws Exception {
        Box box = null;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
        while (box == null && System.nanoTime() < deadline && returned.getCount() > 0) {
            box = findBox();
            if (box == null) Thread.sleep(100);
        }
        if (box == null) {
            System.out.println("box=none");
            returned.await(10, TimeUnit.SECONDS);
            return;
        }
        System.out.println("box=shown");
        System.out.println("text=" + box.text());
        if (interrupt != null) interrupt.interrupt();
        // Still waiting a while after the box came up: the call waits for OK.
        Thread.sleep(500);
        System.out.println("returnedBeforeOk=" + (returned.getCount() == 0));

        Robot robot = new Robot();
        robot.waitForIdle();
        Rectangle shot = new Rectangle(box.bounds());
        shot.grow(16, 16);
        BufferedImage image = robot.createScreenCapture(shot.intersection(
            new Rectangle(java.awt.Toolkit.getDefaultToolkit().getScreenSize())));
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        ImageIO.setUseCache(false);  // a cache file would meet the file size limit
        ImageIO.write(image, "png", png);
        System.out.println("screenshot=" + Base64.getEncoder().encodeToString(png.toByteArray()));

        // A click the X server takes before the toolkit is ready for it is
        // lost on a loaded machine: click again until the call returns.
        robot.setAutoDelay(50);
        boolean answered = false;
        int clicks = 0;
        long clickDeadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
        while (!answered && System.nanoTime() < clickDeadline) {
            Box shown = findBox();
            if (shown != null) {
                robot.mouseMove(shown.ok().x, shown.ok().y);
                robot.mousePress(InputEvent.BUTTON1_DOWN_MASK);
                robot.mouseRelease(InputEvent.BUTTON1_DOWN_MASK);
                ++clicks;
                // Every other time, Enter as well: the box's one button has
                // the focus, so a person's key answers it too.
                if (clicks % 2 == 0) {
                    robot.keyPress(java.awt.event.KeyEvent.VK_ENTER);
                    robot.keyRelease(java.awt.event.KeyEvent.VK_ENTER);
                }
            }
            answered = returned.await(2, TimeUnit.SECONDS);
        }
        // Xvfb without a window manager has once, under load, taken none of
        // a minute of clicks while the toolkit stayed responsive.
        // Input delivery is the X server's business; what the library owes
        // is that the call returns once the box is answered, so the button
        // is then pressed in the toolkit itself, and the child says so.
        if (!answered) {
            Box shown = findBox();
            if (shown != null) {
                System.out.println("pressedInToolkit=true");
                EventQueue.invokeLater(() -> {
                    AbstractButton ok = find(shown.dialog(), AbstractButton.class);
                    if (ok != null) ok.doClick();
                });
                answered = returned.await(20, TimeUnit.SECONDS);
            }
        }
        System.out.println("clicks=" + clicks);
        System.out.println("callerState=" + (interrupt != null ? interrupt.getState() : "-"));
        System.out.println("returnedAfterOk=" + answered);
        System.out.println("stillShown=" + (findBox() != null));
    }
}
