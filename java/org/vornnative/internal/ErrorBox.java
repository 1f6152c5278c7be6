package org.vornnative.internal;

import java.nio.charset.StandardCharsets;

/**
 * The library's error box in a JVM with a display: a modal dialog of the
 * JVM's toolkit, its caption and text as the library gives them and one OK
 * button. The library's JNI entry points call {@link #show} on the calling
 * thread and wait for its answer.
 *
 * <p>Not part of the API: the package is not exported by the module.
 */
public final class ErrorBox {
    private ErrorBox() {}

    /**
     * Shows the box and returns once it was closed.
     *
     * @param caption the caption's UTF-8 bytes
     * @param text the text's UTF-8 bytes
     * @return true when the box was shown and closed; false when it could
     *     not be shown (a headless JVM, a JVM without the java.desktop
     *     module, a toolkit that failed), and the library then reports the
     *     text as it does without a display
     */
    public static boolean show(byte[] caption, byte[] text) {
        try {
            return Dialog.show(new String(caption, StandardCharsets.UTF_8), new String(text, StandardCharsets.UTF_8));
        } catch (LinkageError noDesktop) {
            return false;
        } catch (RuntimeException failed) {
            return false;
        }
    }

    // Apart, so that ErrorBox itself loads where java.desktop is missing;
    // this class then fails to link, which show takes as "not shown".
    private static final class Dialog implements Runnable {
        private final String caption;
        private final String text;
        private boolean closed;
        private boolean done;

        private Dialog(String caption, String text) {
            this.caption = caption;
            this.text = text;
        }

        static boolean show(String caption, String text) {
            if (java.awt.GraphicsEnvironment.isHeadless()) return false;
            Dialog dialog = new Dialog(caption, text);
            // On the event thread the modal dialog pumps the events itself.
            try {
                if (java.awt.EventQueue.isDispatchThread()) {
                    dialog.run();
                } else {
                    java.awt.EventQueue.invokeLater(dialog);
                    dialog.awaitClosing();
                }
            } catch (java.awt.AWTError noToolkit) {
                return false;
            }
            return dialog.closed();
        }

        @Override
        public void run() {
            try {
                javax.swing.JOptionPane pane =
                    new javax.swing.JOptionPane(text, javax.swing.JOptionPane.ERROR_MESSAGE,
                                                javax.swing.JOptionPane.DEFAULT_OPTION);
                javax.swing.JDialog window = pane.createDialog(null, caption);
                try {
                    window.setVisible(true);
                } finally {
                    // Disposed, it lets the toolkit shut down with the
                    // program's last window.
                    window.dispose();
                }
                synchronized (this) {
                    closed = true;
                }
            } catch (RuntimeException | LinkageError | java.awt.AWTError failed) {
                // not shown: closed stays false
            } finally {
                synchronized (this) {
                    done = true;
                    notifyAll();
                }
            }
        }

        private synchronized boolean closed() {
            return closed;
        }

        // The person answers the box, not an interrupt: the library's call
        // keeps waiting, and the interrupt is kept for the caller.
        private synchronized void awaitClosing() {
            boolean interrupted = false;
            while (!done) {
                try {
                    wait();
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
            if (interrupted) Thread.currentThread().interrupt();
        }
    }
}
