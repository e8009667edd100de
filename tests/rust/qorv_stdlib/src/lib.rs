//! Test double of the language's standard-library crate: the two modules a
//! generated file imports, with mock adapters that only describe what they
//! would do.

pub mod notify {
    #[derive(Debug, Clone, PartialEq)]
    pub enum NotifyCommand {
        Slack { channel: String, message: String },
        Teams { channel: String, message: String },
        Email { to: String, subject: String, body: String, html: bool },
        Webhook { url: String, body: String },
        PagerDuty { message: String, severity: String },
    }

    pub trait NotificationAdapter {
        fn dispatch(&self, command: NotifyCommand) -> Result<String, String>;
    }

    #[derive(Debug, Default)]
    pub struct MockNotificationAdapter;

    impl MockNotificationAdapter {
        pub fn new() -> Self {
            MockNotificationAdapter
        }
    }

    impl NotificationAdapter for MockNotificationAdapter {
        fn dispatch(&self, command: NotifyCommand) -> Result<String, String> {
            Ok(format!("mock notify: {:?}", command))
        }
    }
}

pub mod aws {
    #[derive(Debug, Default)]
    pub struct MockAwsAdapter;

    impl MockAwsAdapter {
        pub fn new() -> Self {
            MockAwsAdapter
        }

        pub fn dispatch(&self, action: impl AsRef<str>, args: Vec<String>) -> Result<String, String> {
            Ok(format!("mock aws {} {}", action.as_ref(), args.join(" ")))
        }
    }
}
